#pragma once

// A colour of the chat windows: a Windows colour value (0x00BBGGRR, red in
// the low byte) kept and stored as the number it is, and shown as a colour
// is written, "#RRGGBB", so that the text reads as the swatch beside it and
// the colour chooser show it; the window converts it for the chooser.

#include "client2/ui/preferences/cfg_item.h"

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
