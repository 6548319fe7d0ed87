// libFuzzer target for the rich-text mark-up: any bytes cut into steps
// without a read past the input or an overflow, links recorded only where
// text can start, at most 32 tab stops each a position a paragraph can
// hold; and any text passed through markup_escape comes back as plain text
// that opens no tag and no link.
//
// Build: cmake -B build-fuzz -G Ninja -DTARNELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
//        -DCMAKE_C_COMPILER=clang-14 -DTARNELL_TESTS=OFF -DTARNELL_BENCH=OFF -DTARNELL_UI=OFF
// Run:   build-fuzz/fuzz/client2/ui/markup_fuzz -max_total_time=300

#include "client2/ui/text/markup.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

uint32_t utf16_units(const std::string& s)
{
    uint32_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: a read one past the end is a finding.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    memcpy(copy.get(), data, size);
    std::string_view text(copy.get(), size);

    markup_link_map links;
    uint32_t length = 0;
    for (const markup_step& s : markup_parse(text, &links)) {
        if (s.paragraph) {
            if (s.para.tab_stops.size() > 32)
                abort();
            for (int32_t t : s.para.tab_stops)
                if (t < 0 || t > 0xFFFFFF)
                    abort();
            continue;
        }
        if (s.text.empty())
            abort();
        length += utf16_units(s.text);
    }
    for (const auto& [position, target] : links)
        if (position > length || target.empty())
            abort();

    std::string escaped = markup_escape(text);
    links.clear();
    for (const markup_step& s : markup_parse(escaped, &links))
        if (!s.paragraph && (s.chars.bold || s.chars.link || !s.chars.auto_color))
            abort();
    if (!links.empty())
        abort();
    return 0;
}
