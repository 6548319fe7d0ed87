/*
 * Checks small helpers of the user interface: percent-decoding in place, hex and Base64 encoding,
 * printf-style formatting into a string, and sorting machine names into numbered kinds. The tests
 * share no state, and only the last one depends on the system it runs on.
 */
#include "client2/ui/text/ui_util.h"

#include "platform/os_version.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(ui_util, url_decode)
{
    // The result says whether at least one escape was decoded. A percent sign without two hex
    // digits stays, and reading goes on at the next character, so "%%41" gives "%A".
    const struct {
        const char* in;
        std::string out;
        bool decoded;
    } cases[] = {
        {"a%41b", "aAb", true},
        {"100%", "100%", false},
        {"%4", "%4", false},
        {"%zz%41", "%zzA", true},
        {"%e4", "\xE4", true},
        {"%E4%e4", "\xE4\xE4", true},
        {"%%41", "%A", true},
        {"%4g%", "%4g%", false},
        {"a+b", "a+b", false},
        {"%00", std::string(1, '\0'), true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(ui_url_decode(s), c.decoded) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(ui_util, encodings)
{
    // The length is passed because the text begins with a zero byte, which would otherwise end it.
    EXPECT_EQ(ui_hex_encode(std::string("\x00\xAB", 2)), "00AB");
    EXPECT_EQ(ui_hex_encode("\x7F\x10"), "7F10");
    EXPECT_EQ(ui_hex_encode(""), "");
    EXPECT_EQ(ui_base64_encode("abc"), "YWJj");
    EXPECT_EQ(ui_base64_encode("ab"), "YWI=");
    EXPECT_EQ(ui_base64_encode("a"), "YQ==");
    EXPECT_EQ(ui_base64_encode(""), "");
    // The bits of FB FF split into 62, 63 and 60, which covers the two characters beyond letters
    // and digits.
    EXPECT_EQ(ui_base64_encode("\xFB\xFF"), "+/8=");
}

TEST(ui_util, str_format)
{
    EXPECT_EQ(ui_str_format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(ui_str_format(nullptr), "");
    EXPECT_EQ(ui_str_format("%s", std::string(5000, 'y').c_str()), std::string(5000, 'y'));
    // A wide character that the C locale cannot write fails the formatting.
    EXPECT_EQ(ui_str_format("a%lcb", wint_t(0x20AC)), "");
}

TEST(ui_util, machine_kind)
{
    const struct {
        const char* machine;
        int kind;
    } cases[] = {
        {"i386", 1}, {"i486", 1}, {"i586", 1}, {"i686", 1}, {"x86_64", 2},
        {"aarch64", 3}, {"armv7l", 0}, {"riscv64", 0}, {"", 0}, {"i786", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui_machine_kind_of(c.machine), c.kind) << c.machine;
    EXPECT_EQ(ui_os_machine_kind(), ui_machine_kind_of(os_kernel_get().machine));
    EXPECT_EQ(ui_os_machine_kind(), ui_os_machine_kind());
}

} // namespace
