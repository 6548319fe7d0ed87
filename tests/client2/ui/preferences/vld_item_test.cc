// The validators of the settings items: trimming, the checked decimal parse
// with its 32-bit bounds, and the bound checks on a given value.

#include "client2/ui/preferences/vld_item.h"

#include "client2/ui/preferences/cfg_item_ids.h"

#include <gtest/gtest.h>

#include <string>

// check() writes the trimmed text back into the context even when it refuses, so each row compares
// the text as well as the verdict. Only the ends are trimmed: "\t\r\n a b \n" becomes "a b" and
// keeps its inner blank.
TEST(vld_empty, trims_blanks_and_refuses_what_is_left_empty)
{
    struct row {
        std::string text;
        bool ok;
        std::string after;
    } rows[] = {
        {"  name  ", true, "name"},
        {"\t\r\n a b \n", true, "a b"},
        {"x", true, "x"},
        {"   ", false, ""},
        {"", false, ""},
        {" \t\r\n", false, ""},
    };
    const vld_empty v(IDS_FMT_E_ADDR_EMPTY);
    for (const row& r : rows) {
        // A new context for each row, because check() changes the text and leaves its message
        // behind.
        vld_ctx ctx;
        ctx.text = r.text;
        EXPECT_EQ(v.check(ctx), r.ok) << '"' << r.text << '"';
        EXPECT_EQ(ctx.text, r.after) << '"' << r.text << '"';
        EXPECT_EQ(ctx.message, r.ok ? 0u : uint32_t(IDS_FMT_E_ADDR_EMPTY)) << '"' << r.text << '"';
    }
}

// A scan with "%ld" would take "4294967301" as 5 on a 64-bit long; the
// checked parse refuses everything outside the signed 32-bit range.
TEST(vld_number, reads_exactly_one_decimal_number_of_32_bits)
{
    struct row {
        std::string text;
        bool ok;
        int32_t value;
    } rows[] = {
        {"12", true, 12},
        {" 12", true, 12},
        {"\t 7", true, 7},
        {"+7", true, 7},
        {"-1", true, -1},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"12 ", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"1 2", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967301", false, 0},
        {"99999999999999999999999999", false, 0},
    };
    // Leading blanks, a sign and leading zeros are accepted, while anything after the last digit
    // is refused, even one blank as in "12 ". The value is compared only for accepted rows.
    const vld_number v;
    for (const row& r : rows) {
        vld_ctx ctx;
        ctx.text = r.text;
        EXPECT_EQ(v.check(ctx), r.ok) << '"' << r.text << '"';
        EXPECT_EQ(ctx.parsed, r.ok) << '"' << r.text << '"';
        if (r.ok)
            EXPECT_EQ(ctx.value, r.value) << '"' << r.text << '"';
        else
            EXPECT_EQ(ctx.message, uint32_t(IDS_FMT_E_NUMBER)) << '"' << r.text << '"';
    }
}

TEST(vld_number, bounds_refuse_with_their_own_message_and_non_numbers_with_250)
{
    // Both bounds are inclusive: 1 and 65535 pass, 0 and 65536 do not. The last argument is the
    // message for a number out of bounds. Text that is no number gets IDS_FMT_E_NUMBER instead,
    // since there is no value to compare.
    const vld_number_minmax port(1, 65535, IDS_FMT_E_PORT);
    const vld_number_min idle(5, 385);
    struct row {
        // A reference to the base class lets one table drive validators of different types.
        const vld_item& v;
        std::string text;
        uint32_t message; // 0: accepted
    } rows[] = {
        {port, "1", 0},
        {port, "65535", 0},
        {port, "0", IDS_FMT_E_PORT},
        {port, "65536", IDS_FMT_E_PORT},
        {port, "-1", IDS_FMT_E_PORT},
        {port, "http", IDS_FMT_E_NUMBER},
        {idle, "5", 0},
        {idle, "4", 385},
        {idle, "word", IDS_FMT_E_NUMBER},
    };
    for (const row& r : rows) {
        vld_ctx ctx;
        ctx.text = r.text;
        EXPECT_EQ(r.v.check(ctx), r.message == 0) << r.text;
        EXPECT_EQ(ctx.message, r.message) << r.text;
    }
}

TEST(vld_number, a_parsed_value_is_compared_and_the_text_ignored)
{
    const vld_number_min idle(5, 385);
    vld_ctx ctx;
    ctx.text = "not a number";
    // With parsed set, the validators take ctx.value as given. Here 4 is refused against the
    // minimum 5 and 6 is accepted, though the text could never be read as a number.
    ctx.parsed = true;
    ctx.value = 4;
    EXPECT_FALSE(idle.check(ctx));
    EXPECT_EQ(ctx.message, 385u);
    ctx.value = 6;
    ctx.message = 0;
    EXPECT_TRUE(idle.check(ctx));
    EXPECT_EQ(ctx.text, "not a number");
    // The plain validator also accepts the flag alone: read again, "not a number" would be
    // refused.
    EXPECT_TRUE(vld_number().check(ctx));
}
