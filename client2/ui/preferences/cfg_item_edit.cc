/*
 * Edits numbers and strings through one text box, whatever the width or encoding of the field
 * behind them. The base class records the field's type and runs the validators; the number and
 * string classes pick the matching pointer on each access and convert between the field and a
 * single copy type. Typed text goes through parse, which replaces the copy after every check has
 * passed, and store later converts the copy back to the field's type. A field type that a class
 * does not handle is logged as a failed assertion.
 */
#include "client2/ui/preferences/cfg_item_edit.h"

#include "client2/shared/cfg_wstring.h"
#include "client2/ui/preferences/cfg_item_ids.h"
#include "common/log.h"

cfg_item_edit::cfg_item_edit(std::string label, std::unique_ptr<cnd_expr> condition, cfg_edit_field field)
    : cfg_item_value(std::move(label), std::move(condition)), sub_type(uint32_t(field.index())), field_(field)
{
}

// Validators run in list order on one shared context, so each sees what earlier ones left there,
// and the first refusal decides the message.
uint32_t cfg_item_edit::run_validators(vld_ctx& ctx) const
{
    for (const std::unique_ptr<vld_item>& v : validators)
        if (!v->check(ctx))
            return ctx.message;
    return 0;
}

void cfg_item_edit::bad_sub_type()
{
    log_assert_failed("0 & sub_type", __FILE__, __LINE__);
}

cfg_item_number::cfg_item_number(std::string label, uint32_t* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_edit(std::move(label), std::move(condition), field)
{
    // Gives copy its first value, so the field must already be readable when the item is built.
    load();
}

cfg_item_number::cfg_item_number(std::string label, uint16_t* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_edit(std::move(label), std::move(condition), field)
{
    load();
}

cfg_item_number::cfg_item_number(std::string label, uint8_t* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_edit(std::move(label), std::move(condition), field)
{
    load();
}

// On failure value is left untouched, so callers must test the result or have set it beforehand.
bool cfg_item_number::read_field(uint32_t& value) const
{
    if (const uint8_t* f = field_as<uint8_t>(CES_u8))
        value = *f;
    else if (const uint16_t* f = field_as<uint16_t>(CES_u16))
        value = *f;
    else if (const uint32_t* f = field_as<uint32_t>(CES_u32))
        value = *f;
    else {
        bad_sub_type();
        return false;
    }
    return true;
}

std::string cfg_item_number::text() const
{
    std::string out;
    const std::string& f = display_format;
    for (size_t i = 0; i < f.size(); i++) {
        // Tested first so that an escaped percent sign cannot start a number: "%%u" gives "%u".
        // Other sequences are copied as they stand, and the format is never handed to printf. For
        // copy 30, "%lu s" gives "30 s".
        if (f.compare(i, 2, "%%") == 0) {
            out += '%';
            i += 1;
        } else if (f.compare(i, 3, "%lu") == 0) {
            out += std::to_string(copy);
            // The loop's own increment skips the third character.
            i += 2;
        } else if (f.compare(i, 2, "%u") == 0) {
            out += std::to_string(copy);
            i += 1;
        } else {
            out += f[i];
        }
    }
    return out;
}

bool cfg_item_number::is_modified() const
{
    uint32_t value;
    // An unhandled field type counts as unmodified.
    return read_field(value) && value != copy;
}

void cfg_item_number::load()
{
    read_field(copy);
}

void cfg_item_number::store()
{
    // A number accepted by parse is at most field_max, so these casts keep it whole.
    if (uint8_t* f = field_as<uint8_t>(CES_u8))
        *f = uint8_t(copy);
    else if (uint16_t* f = field_as<uint16_t>(CES_u16))
        *f = uint16_t(copy);
    else if (uint32_t* f = field_as<uint32_t>(CES_u32))
        *f = copy;
    else
        bad_sub_type();
}

uint32_t cfg_item_number::validate() const
{
    vld_ctx ctx;
    ctx.value = int32_t(copy);
    // The number is supplied directly, with no text to convert, and is marked as parsed for the
    // validators.
    ctx.parsed = true;
    return run_validators(ctx);
}

uint32_t cfg_item_number::field_max() const
{
    if (field_as<uint8_t>(CES_u8))
        return 0xFF;
    if (field_as<uint16_t>(CES_u16))
        return 0xFFFF;
    if (field_as<uint32_t>(CES_u32))
        return 0xFFFFFFFF;
    // 0 can serve as the failure value because no handled width has it as its maximum.
    bad_sub_type();
    return 0;
}

uint32_t cfg_item_number::parse(const std::string& text)
{
    const uint32_t limit = field_max();
    if (limit == 0)
        return IDS_FMT_E_NUMBER;
    vld_ctx ctx;
    ctx.text = text;
    if (!vld_number().check(ctx))
        return ctx.message;
    // The sign is tested before the cast: -1 would become 4294967295 and pass the limit of a
    // 32-bit field. For a byte field, 255 passes and 256 is refused.
    if (ctx.value < 0 || uint32_t(ctx.value) > limit)
        return IDS_FMT_E_NUMBER;
    if (uint32_t message = run_validators(ctx))
        return message;
    copy = uint32_t(ctx.value);
    return 0;
}

cfg_item_string::cfg_item_string(std::string label, std::string* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_edit(std::move(label), std::move(condition), field)
{
    load();
}

cfg_item_string::cfg_item_string(std::string label, std::u16string* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_edit(std::move(label), std::move(condition), field)
{
    load();
}

bool cfg_item_string::is_modified() const
{
    if (const std::string* f = field_as<std::string>(CES_utf8))
        return copy != *f;
    if (const std::u16string* w = field_as<std::u16string>(CES_utf16)) {
        std::u16string c;
        // Compared in the field's own encoding; a copy that cannot be converted counts as
        // modified.
        return !utf8_to_utf16(copy, c) || c != *w;
    }
    bad_sub_type();
    return false;
}

void cfg_item_string::load()
{
    if (const std::string* f = field_as<std::string>(CES_utf8))
        copy = *f;
    else if (const std::u16string* w = field_as<std::u16string>(CES_utf16)) {
        // A field that is not valid UTF-16 is shown as empty text instead of a partial conversion.
        if (!utf16_to_utf8(*w, copy))
            copy.clear();
    } else
        bad_sub_type();
}

void cfg_item_string::store()
{
    if (std::string* f = field_as<std::string>(CES_utf8))
        *f = copy;
    else if (std::u16string* w = field_as<std::u16string>(CES_utf16))
        utf8_to_utf16(copy, *w);
    else
        bad_sub_type();
}

uint32_t cfg_item_string::validate() const
{
    // The validators work on a context of their own, so a change they make to the text is dropped
    // here, whereas parse keeps it.
    vld_ctx ctx;
    ctx.text = copy;
    return run_validators(ctx);
}

uint32_t cfg_item_string::parse(const std::string& text)
{
    vld_ctx ctx;
    ctx.text = text;
    if (uint32_t message = run_validators(ctx))
        return message;
    // Takes the text as the validators left it, which may differ from what was typed.
    copy = std::move(ctx.text);
    return 0;
}
