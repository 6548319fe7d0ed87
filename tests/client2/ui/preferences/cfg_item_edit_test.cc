// The text-box items: numbers at the field's width and texts in UTF-8 or
// UTF-16 fields, with their parse, validators, display format and the
// refusal of a sub-type that is not the field's.

#include "client2/ui/preferences/cfg_item_edit.h"

#include "client2/ui/preferences/cfg_item_ids.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

TEST(cfg_item_edit, a_number_takes_only_a_decimal_that_its_field_can_hold)
{
    // The parse must use up the whole text. Leading blanks and a plus sign are taken, while a
    // trailing blank, a unit or the x of a hex prefix is left over and refuses the text.
    struct row {
        std::string text;
        uint32_t message;
        uint32_t copy; // after the parse; starts at 300
    } rows[] = {
        {" 12", 0, 12},
        {"+12", 0, 12},
        {"4294967295", IDS_FMT_E_NUMBER, 300}, // past the signed 32-bit range of the parse
        {"2147483647", 0, 2147483647},
        {"12 ", IDS_FMT_E_NUMBER, 300},
        {"0x10", IDS_FMT_E_NUMBER, 300},
        {"", IDS_FMT_E_NUMBER, 300},
        {"12s", IDS_FMT_E_NUMBER, 300},
        {"-1", IDS_FMT_E_NUMBER, 300},        // would be stored as 4294967295
        {"4294967301", IDS_FMT_E_NUMBER, 300}, // would be stored as 5
    };
    for (const row& r : rows) {
        uint32_t field = 300;
        cfg_item_number n("n", &field, nullptr);
        EXPECT_EQ(n.parse(r.text), r.message) << '"' << r.text << '"';
        EXPECT_EQ(n.copy, r.copy) << '"' << r.text << '"';
        // Parsing changes the copy alone; the field waits for store().
        EXPECT_EQ(field, 300u);
    }
}

TEST(cfg_item_edit, narrow_number_fields_refuse_what_does_not_fit_and_store_at_their_width)
{
    uint8_t byte = 7;
    uint16_t port = 80;
    // The sub-type follows from the type of the field pointer.
    cfg_item_number b("b", &byte, nullptr);
    cfg_item_number p("p", &port, nullptr);
    EXPECT_EQ(b.sub_type, uint32_t(CES_u8));
    EXPECT_EQ(p.sub_type, uint32_t(CES_u16));
    EXPECT_EQ(b.copy, 7u);
    EXPECT_EQ(p.copy, 80u);

    // Cut to the width of their fields, 256 and 65536 would both be stored as 0, so the range must
    // be checked before the copy is set.
    EXPECT_EQ(b.parse("256"), uint32_t(IDS_FMT_E_NUMBER));
    EXPECT_EQ(p.parse("65536"), uint32_t(IDS_FMT_E_NUMBER));
    EXPECT_EQ(b.copy, 7u);
    EXPECT_EQ(b.parse("255"), 0u);
    EXPECT_EQ(p.parse("65535"), 0u);
    EXPECT_TRUE(b.is_modified());
    b.store();
    p.store();
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(port, 65535);
    EXPECT_FALSE(p.is_modified());
    // The field changes behind the item, whose copy stays at 65535 until load() reads it again.
    port = 1;
    p.load();
    EXPECT_EQ(p.edit_text(), "1");
}

TEST(cfg_item_edit, validators_run_in_order_after_the_number_check)
{
    uint32_t idle = 300;
    cfg_item_number n("idle", &idle, nullptr);
    // The bounds come first, then the message for a value outside them: 4 gives 385, while 1001
    // passes this validator and gives 999 from the next. -1 gets the number message instead, as it
    // is refused before the validators run.
    n.validators.push_back(std::make_unique<vld_number_min>(5, 385));
    n.validators.push_back(std::make_unique<vld_number_minmax>(0, 1000, 999));
    struct row {
        std::string text;
        uint32_t message;
    } rows[] = {
        {"4", 385}, {"1001", 999}, {"-1", IDS_FMT_E_NUMBER}, {"five", IDS_FMT_E_NUMBER}, {"5", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(n.parse(r.text), r.message) << r.text;
    // The accepted text must stay last in the table, since this looks at the copy it leaves.
    EXPECT_EQ(n.copy, 5u);

    // validate compares the copy itself.
    EXPECT_EQ(n.validate(), 0u);
    // Setting the copy directly goes round the parse; validate() then reports the value but does
    // not correct it.
    n.copy = 4;
    EXPECT_EQ(n.validate(), 385u);
    EXPECT_EQ(n.copy, 4u);
}

TEST(cfg_item_edit, a_number_is_shown_in_its_display_format_and_edited_plain)
{
    uint32_t v = 300;
    cfg_item_number n("n", &v, nullptr);
    EXPECT_EQ(n.text(), "300");
    // %u and %lu stand for the number and %% for a percent sign; the other sequences here are
    // shown as they are. The format must not go straight to printf, where %s would take the number
    // for a pointer.
    struct row {
        const char* format;
        const char* shown;
    } rows[] = {
        {"%u sec", "300 sec"},
        {"%lu%%", "300%"},
        {"%s %d %u", "%s %d 300"},
        {"no number", "no number"},
        {"%", "%"},
    };
    for (const row& r : rows) {
        n.display_format = r.format;
        EXPECT_EQ(n.text(), r.shown) << r.format;
    }
    EXPECT_EQ(n.edit_text(), "300");
}

TEST(cfg_item_edit, text_items_keep_utf8_and_convert_a_wide_field_at_the_item)
{
    std::string narrow = "proxy-user";
    std::u16string wide = u"Gr\u00fc\u00dfe \U0001F600";
    cfg_item_string n("n", &narrow, nullptr);
    cfg_item_string w("w", &wide, nullptr);
    EXPECT_EQ(n.sub_type, uint32_t(CES_utf8));
    EXPECT_EQ(w.sub_type, uint32_t(CES_utf16));
    // The literal is split after \x9F because the e that follows would be read as another hex
    // digit. The last character is a surrogate pair in the UTF-16 field and four bytes here.
    EXPECT_EQ(w.copy, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(w.text(), w.copy);
    EXPECT_EQ(w.edit_text(), w.copy);
    EXPECT_FALSE(w.is_modified());
    EXPECT_FALSE(n.is_modified());

    EXPECT_EQ(w.parse("\xE2\x82\xAC 5"), 0u);
    EXPECT_TRUE(w.is_modified());
    w.store();
    EXPECT_EQ(wide, u"\u20ac 5");
    EXPECT_FALSE(w.is_modified());

    // With no validator on the item, the blanks stay.
    EXPECT_EQ(n.parse("  kept as typed "), 0u);
    n.store();
    EXPECT_EQ(narrow, "  kept as typed ");

    // A field that is not valid UTF-16 cannot be shown.
    wide = std::u16string(1, u'\xD800');
    // A lone surrogate has no UTF-8 form. The copy becomes empty and does not match the field, so
    // the item counts as modified.
    w.load();
    EXPECT_EQ(w.copy, "");
    EXPECT_TRUE(w.is_modified());
}

TEST(cfg_item_edit, a_text_items_validators_trim_or_refuse_and_leave_the_copy_alone_on_refusal)
{
    std::string host = "old";
    cfg_item_string s("s", &host, nullptr);
    // vld_empty trims before it looks, so blanks alone are refused and the parse keeps the trimmed
    // name. validate() gives the same message for a blank copy without trimming it.
    s.validators.push_back(std::make_unique<vld_empty>(IDS_FMT_E_ADDR_EMPTY));
    EXPECT_EQ(s.parse("  \t "), uint32_t(IDS_FMT_E_ADDR_EMPTY));
    EXPECT_EQ(s.copy, "old");
    EXPECT_EQ(s.parse("  name  "), 0u);
    EXPECT_EQ(s.copy, "name");
    EXPECT_EQ(s.validate(), 0u);
    s.copy = " ";
    EXPECT_EQ(s.validate(), uint32_t(IDS_FMT_E_ADDR_EMPTY));
    EXPECT_EQ(s.copy, " ");
}

TEST(cfg_item_edit, a_sub_type_outside_the_items_set_is_logged_and_does_nothing)
{
    uint32_t v = 9;
    cfg_item_number n("n", &v, nullptr);
    std::string t = "text";
    cfg_item_string s("s", &t, nullptr);
    struct row {
        cfg_item_edit& item;
        // CES_u8 is a number sub-type, yet it is refused here because the field is 32 bits wide;
        // so is CES_utf16 for a UTF-8 field.
        uint32_t sub_type;
    } rows[] = {{n, 7}, {n, CES_utf8}, {n, CES_u8}, {s, CES_u32}, {s, CES_utf16}};
    for (const row& r : rows) {
        r.item.sub_type = r.sub_type;
        // The copies differ from the fields, so a comparison, store or load that went ahead after
        // all would show.
        n.copy = 1;
        s.copy = "copy";
        // A new capture for each row, so that the count below covers just its three calls, with
        // one entry each.
        log_capture log;
        EXPECT_FALSE(r.item.is_modified()) << r.sub_type;
        r.item.store();
        r.item.load();
        EXPECT_EQ(v, 9u);
        EXPECT_EQ(t, "text");
        EXPECT_EQ(n.copy, 1u);
        EXPECT_EQ(s.copy, "copy");
        EXPECT_EQ(log.writes().size(), 3u) << log.text();
        EXPECT_TRUE(log.contains("assert 0 & sub_type in ")) << log.text();
    }
    // The loop leaves n at CES_u8, so even a plain 5 is refused.
    EXPECT_EQ(n.parse("5"), uint32_t(IDS_FMT_E_NUMBER));
    EXPECT_EQ(n.copy, 1u);
}
