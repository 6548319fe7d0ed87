#pragma once

// Yes/no items: a bool setting, or some bits of a 32-bit word (on when any
// of the mask's bits is set; a store sets or clears all of them and leaves
// the word's other bits alone). The page flips `copy` with its yes and no
// buttons; conditions (cnd_set, cnd_clear) read it.

#include "client2/ui/preferences/cfg_item.h"

class cfg_item_check : public cfg_item_value {
public:
    uint32_t type() const override { return CIT_check; }
    // "yes" or "no", each looked up once for the process.
    std::string text() const override;

    bool copy;

protected:
    cfg_item_check(std::string label, std::unique_ptr<cnd_expr> condition, bool copy);
};

class cfg_item_bool final : public cfg_item_check {
public:
    cfg_item_bool(std::string label, bool* field, std::unique_ptr<cnd_expr> condition);

    bool is_modified() const override { return copy != *field_; }
    void load() override { copy = *field_; }
    void store() override { *field_ = copy; }

    bool* field() const { return field_; }

private:
    bool* field_;
};

// Takes no condition.
class cfg_item_mask final : public cfg_item_check {
public:
    cfg_item_mask(std::string label, uint32_t* field, uint32_t mask);

    bool is_modified() const override { return copy != ((*field_ & mask_) != 0); }
    void load() override { copy = (*field_ & mask_) != 0; }
    void store() override;

    uint32_t* field() const { return field_; }
    uint32_t mask() const { return mask_; }

private:
    uint32_t* field_;
    uint32_t mask_;
};
