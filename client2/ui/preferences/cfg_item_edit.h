#pragma once

// Items that the page edits in a text box: a number (an unsigned 8-, 16- or
// 32-bit setting) or a text (a UTF-8 or a UTF-16 setting). The page fills
// the box with `edit_text`, hands what the user typed to `parse`, which
// checks it and, when it is accepted, takes it as the edit copy, and shows
// the string id that `parse` or `validate` answers in an error balloon.
// Texts in and out are UTF-8; a UTF-16 field is converted at the item with
// the program's strict conversion (cfg_wstring.h).

#include "client2/ui/preferences/cfg_item.h"
#include "client2/ui/preferences/vld_item.h"

#include <string>
#include <variant>

// What an edit item's field is. An item's operations work only on its own
// kinds (text items 0 and 1, number items 2 to 4) and only when `sub_type`
// names the field's kind; any other sub-type logs the assertion
// "0 & sub_type" and the operation does nothing.
enum cfg_edit_sub_type : uint32_t {
    CES_utf8 = 0,
    CES_utf16 = 1,
    CES_u8 = 2,
    CES_u16 = 3,
    CES_u32 = 4,
};

// The field's address; its index is the sub-type.
using cfg_edit_field = std::variant<std::string*, std::u16string*, uint8_t*, uint16_t*, uint32_t*>;

class cfg_item_edit : public cfg_item_value {
public:
    uint32_t type() const override { return CIT_edit; }

    // The edit copy as the text box shows it.
    virtual std::string edit_text() const = 0;
    // 0 when the text is accepted and now the edit copy; otherwise the
    // string id of the error, and the copy is unchanged.
    virtual uint32_t parse(const std::string& text) = 0;

    // The most the text box takes, in UTF-16 code units (what the user sees
    // as characters); the page sets it on the box.
    uint32_t max_length = 128;
    uint32_t sub_type;
    // Run in order by parse and validate; the first refusal ends the check.
    std::vector<std::unique_ptr<vld_item>> validators;

    const cfg_edit_field& field() const { return field_; }

protected:
    cfg_item_edit(std::string label, std::unique_ptr<cnd_expr> condition, cfg_edit_field field);

    // The message of the first validator that refuses the context, else 0.
    uint32_t run_validators(vld_ctx& ctx) const;
    // The field when `sub_type` is `kind` and names the field's kind; null
    // (without logging) otherwise.
    template <class T>
    T* field_as(uint32_t kind) const
    {
        T* const* p = std::get_if<T*>(&field_);
        return sub_type == kind && field_.index() == kind && p ? *p : nullptr;
    }
    // Logs the assertion of a sub-type outside the item's set.
    static void bad_sub_type();

    cfg_edit_field field_;
};

class cfg_item_number final : public cfg_item_edit {
public:
    // The sub-type follows the field's width.
    cfg_item_number(std::string label, uint32_t* field, std::unique_ptr<cnd_expr> condition);
    cfg_item_number(std::string label, uint16_t* field, std::unique_ptr<cnd_expr> condition);
    cfg_item_number(std::string label, uint8_t* field, std::unique_ptr<cnd_expr> condition);

    // The copy in the display format.
    std::string text() const override;
    bool is_modified() const override;
    void load() override;
    void store() override;
    // The validators compare the copy as a signed 32-bit number.
    uint32_t validate() const override;
    // Decimal, as the box always shows it.
    std::string edit_text() const override { return std::to_string(copy); }
    // One decimal number that the field can hold (IDS_FMT_E_NUMBER
    // otherwise: a negative number, or one past the field's width, would be
    // stored as another number), then the validators.
    uint32_t parse(const std::string& text) override;

    // "%u" or "%lu" stands for the number and "%%" for a percent sign; the
    // rest is shown as it stands. Never handed to printf: the catalogue
    // builds it from a translated text.
    std::string display_format = "%lu";
    uint32_t copy = 0;

private:
    // The field at its width; false after logging for a sub-type outside 2
    // to 4 or not the field's.
    bool read_field(uint32_t& value) const;
    // The largest number the field holds; 0 after logging for a sub-type
    // outside 2 to 4 or not the field's.
    uint32_t field_max() const;
};

class cfg_item_string final : public cfg_item_edit {
public:
    // Sub-type 0.
    cfg_item_string(std::string label, std::string* field, std::unique_ptr<cnd_expr> condition);
    // Sub-type 1. A field that is not valid UTF-16 loads as an empty copy.
    cfg_item_string(std::string label, std::u16string* field, std::unique_ptr<cnd_expr> condition);

    std::string text() const override { return copy; }
    bool is_modified() const override;
    void load() override;
    void store() override;
    uint32_t validate() const override;
    std::string edit_text() const override { return copy; }
    // The validators, which may trim the text; the copy takes it as they
    // left it.
    uint32_t parse(const std::string& text) override;

    std::string copy;
};
