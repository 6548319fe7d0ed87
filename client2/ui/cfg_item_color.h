#pragma once

// A colour of the chat windows: a Windows colour value (0x00BBGGRR, red in
// the low byte) kept and shown as the number it is, "#BBGGRR"; the window
// converts it for the colour chooser.

#include "client2/ui/cfg_item.h"

class cfg_item_color final : public cfg_item_value {
public:
    cfg_item_color(std::string label, uint32_t* field);

    uint32_t type() const override { return CIT_color; }
    std::string text() const override;
    bool is_modified() const override { return copy != *field_; }
    void load() override { copy = *field_; }
    void store() override { *field_ = copy; }

    uint32_t copy;

    uint32_t* field() const { return field_; }

private:
    uint32_t* field_;
};
