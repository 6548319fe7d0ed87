#pragma once

// The two read-only items: a label, which shows a fixed text and is never
// enabled, and a const, which shows a text (a folder, a file name) that the
// page does not edit. Neither is ever modified; load and store do nothing.

#include "client2/ui/preferences/cfg_item.h"

class cfg_item_label final : public cfg_item_value {
public:
    cfg_item_label(std::string label, std::string text);

    uint32_t type() const override { return CIT_label; }
    std::string text() const override { return text_; }
    bool is_modified() const override { return false; }
    void load() override {}
    void store() override {}

private:
    std::string text_;
};

class cfg_item_const final : public cfg_item_value {
public:
    cfg_item_const(std::string label, std::string value);

    uint32_t type() const override { return CIT_const; }
    std::string text() const override { return value_; }
    bool is_modified() const override { return false; }
    void load() override {}
    void store() override {}

private:
    std::string value_;
};
