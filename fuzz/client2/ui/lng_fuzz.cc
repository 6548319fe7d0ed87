// libFuzzer target for the language file: any bytes either parse or fail on a
// line of the input, and a parse that succeeds leaves texts that the lookups,
// the duration words and the browser-login export can use.
//
// Build: cmake -B build-fuzz -G Ninja -DTARNELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
//        -DCMAKE_C_COMPILER=clang-14 -DTARNELL_TESTS=OFF -DTARNELL_BENCH=OFF -DTARNELL_UI=OFF
// Run:   build-fuzz/fuzz/client2/ui/lng_fuzz -max_total_time=300

#include "client2/ui/text/lng.h"
#include "common/log.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: a read one past the end is a finding.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    memcpy(copy.get(), data, size);
    std::string_view text(copy.get(), size);
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (!lng_parse(text)) {
        if (lng_parse_line_number == 0 || lng_parse_line_number > lines)
            abort();
        return 0;
    }
    for (const auto& [key, value] : lng_table()) {
        if (key.a == 0)
            abort();
    }
    std::string out;
    lng_format_duration(out, uint32_t(size * 977));
    std::string json = lng_browser_login_texts();
    if (json.empty() || json.front() != '{' || json.back() != '}')
        abort();
    lng_format_text(143);
    return 0;
}
