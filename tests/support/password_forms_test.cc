// The memory tests find a password in each layout a program may keep it
// in (password_forms.h): six characters of it laid out on purpose in each
// encoding and stride are found in that form and in no other, and five are
// not found; the live scan finds the widest records.

#include "support/password_forms.h"
#include "support/process_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> code_points(const std::string& utf8)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : 4;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string encode(uint32_t cp, password_encoding e)
{
    std::string out;
    if (e == password_encoding::utf32) {
        for (int k = 0; k < 4; k++)
            out.push_back(char(cp >> (8 * k)));
    } else if (e == password_encoding::utf16) {
        auto unit = [&](uint32_t u) { out += {char(u & 0xFF), char(u >> 8)}; };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    } else if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
        out += {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    } else {
        out += {char(0xF0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3F)), char(0x80 | (cp >> 6 & 0x3F)),
                char(0x80 | (cp & 0x3F))};
    }
    return out;
}

struct layout_case {
    const char* what;
    std::string password;
    password_encoding encoding;
    size_t stride; // the unit's size: packed
    size_t from;   // the first character laid out
    size_t count;  // how many
};

using enc = password_encoding;

const layout_case layouts[] = {
    // Shorter than the twelve bytes and six units that the search once needed.
    {"UTF-8, six of eight ASCII characters", "Kx7#qWm2", enc::utf8, 1, 2, 6},
    {"UTF-8, é€ and a four-byte character", "aé€😀bcdé", enc::utf8, 1, 1, 6},
    {"UTF-8, one byte a record of 16", "Kx7#qWm2Zt", enc::utf8, 16, 0, 6},
    {"UTF-8, one byte a record of 64", "Kx7#qWm2Zt", enc::utf8, 64, 4, 6},
    {"UTF-8, a character a record of 5", "aé€😀bcdé", enc::utf8, 5, 0, 7},
    {"UTF-16, six characters", "Kx7#qWm2Zt", enc::utf16, 2, 3, 6},
    {"UTF-16, with a surrogate pair", "a😀b€c𝄞d", enc::utf16, 2, 0, 7},
    {"UTF-16, one character a record of 16", "Kx7#qWm2Zt", enc::utf16, 16, 1, 6},
    {"UTF-16, one character a record of 40", "Kx7#qWm2Zt", enc::utf16, 40, 1, 9},
    {"UTF-16, one character a record of 64", "é€王ñ😀中", enc::utf16, 64, 0, 6},
    {"UTF-32, six characters", "a😀b€c𝄞d", enc::utf32, 4, 1, 6},
    {"UTF-32, a shaper's record of 20", "Kx7#qWm2Zt", enc::utf32, 20, 2, 6},
    {"UTF-32, one character a record of 64", "a😀b€c𝄞d", enc::utf32, 64, 0, 7},
    // One character over and over reads at every multiple of its size.
    {"UTF-16, one character over and over", "éééééééééé", enc::utf16, 2, 0, 10},
    {"UTF-8, one character over and over", "éééééééééé", enc::utf8, 1, 0, 10},
};

// A block of bytes that are no password's, with the characters
// [from, from + count) laid out at `at` in the case's form.
std::string laid_out(const layout_case& c, size_t count, size_t at)
{
    std::string block(at + 64 * 16 + 64, '\x01');
    const std::vector<uint32_t> cps = code_points(c.password);
    size_t offset = at;
    for (size_t k = 0; k < count; k++) {
        const std::string bytes = encode(cps[c.from + k], c.encoding);
        block.replace(offset, bytes.size(), bytes);
        offset += c.stride == password_unit(c.encoding) ? bytes.size() : c.stride;
    }
    return block;
}

// The form of each copy in the block, once a copy.
std::vector<uint16_t> forms_in(const password_forms& f, const std::string& block)
{
    std::vector<size_t> found(password_form_count);
    auto state = std::make_unique<password_forms_state>();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    password_forms_count(f, *state, p, block.size(), block.size(), reinterpret_cast<uintptr_t>(p), found.data());
    std::vector<uint16_t> forms;
    for (size_t form = 0; form < found.size(); form++)
        forms.insert(forms.end(), found[form], uint16_t(form));
    return forms;
}

TEST(password_forms, each_layout_is_found_in_its_own_form_alone)
{
    auto f = std::make_unique<password_forms>();
    for (const layout_case& c : layouts) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(password_forms_make(*f, c.password.data(), c.password.size()));
        const auto form = uint16_t(password_form(c.encoding, c.stride));
        // At each alignment: a record's start need not be the block's.
        for (size_t at : {0, 3, 37})
            EXPECT_EQ(forms_in(*f, laid_out(c, c.count, at)), std::vector<uint16_t>{form}) << "at " << at;
        EXPECT_EQ(forms_in(*f, laid_out(c, password_run - 1, 37)), std::vector<uint16_t>{}) << "five characters";
    }
}

TEST(password_forms, the_live_scan_finds_the_widest_records)
{
    // Passwords of their own: the blocks of the test above are free and
    // hold theirs still.
    const layout_case live[] = {
        {"UTF-16, one character a record of 40", "Lv4$pRn8Yq", enc::utf16, 40, 1, 9},
        {"UTF-32, one character a record of 64", "z😀y€x𝄞w", enc::utf32, 64, 0, 7},
    };
    for (const layout_case& c : live) {
        SCOPED_TRACE(c.what);
        std::string block = laid_out(c, c.count, 11);
        const std::vector<size_t> found = password_copies_in_memory(getpid(), c.password);
        ASSERT_EQ(found.size(), password_form_count);
        EXPECT_EQ(found[password_form(c.encoding, c.stride)], 1u);
        block.assign(block.size(), '\0');
    }
}

} // namespace
