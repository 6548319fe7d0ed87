#pragma once

// A choice among named values, stored in the bits of a 32-bit word that the
// mask selects (the whole word, or a field of it: two enums with disjoint
// masks share one word, as encryption and compression share the tunnel
// options). The page offers the options in insertion order and sets `copy`
// to the chosen option's value.

#include "client2/ui/preferences/cfg_item.h"

struct cfg_enum_option {
    std::string text;
    uint32_t value;
};

class cfg_item_enum final : public cfg_item_value {
public:
    static constexpr uint32_t whole_word = 0xFFFFFFFF;

    cfg_item_enum(std::string label, uint32_t* field, std::unique_ptr<cnd_expr> condition, uint32_t mask);

    uint32_t type() const override { return CIT_enum; }
    // The display override when set; else the first option whose value is
    // the copy; else the default text.
    std::string text() const override;
    bool is_modified() const override { return (*field_ & mask_) != copy; }
    void load() override { copy = *field_ & mask_; }
    void store() override { *field_ = (*field_ & ~mask_) | (copy & mask_); }

    void add_option(std::string text, uint32_t value) { options.push_back({std::move(text), value}); }

    std::vector<cfg_enum_option> options;
    std::string default_text = "-";  // shown for a copy that matches no option
    std::string display_override;    // shown, when set, whatever the copy
    uint32_t copy;

    uint32_t* field() const { return field_; }
    uint32_t mask() const { return mask_; }

private:
    uint32_t* field_;
    uint32_t mask_;
};
