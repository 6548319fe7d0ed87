/*
 * Times writing a table of 300 bound settings as text and reading such text back. The table owns
 * the variables and binds each under its name. The parser is given text that the formatter made
 * from the same table before timing starts, so each pass reads the same input.
 */
#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_text.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>

namespace {

// A table of 300 keys of the kinds a settings file holds: flags, numbers in
// their three forms, texts that need escaping, and a few secrets.
struct table300 {
    // The bindings are made from references to elements while more are still being added. A deque
    // that grows at its end leaves those references valid, which a vector would not, and
    // deque<bool> holds real bool objects.
    std::deque<bool> flags;
    std::deque<uint32_t> numbers;
    std::deque<uint64_t> times;
    std::deque<std::string> texts;
    std::deque<std::string> secret_texts;
    std::deque<cfg_secret> secrets;
    std::string key = cfg_default_value_key();
    cfg_table t;

    table300()
    {
        for (int i = 0; i < 300; i++) {
            // The running number keeps names unique across the 12 groups: i = 13 gives
            // Group1.Key13, and 13 % 6 = 1 makes it the number 13000.
            std::string name = "Group" + std::to_string(i % 12) + ".Key" + std::to_string(i);
            switch (i % 6) {
            case 0:
                t[name] = cfg_bind_bool(flags.emplace_back(i % 4 == 0));
                break;
            case 1:
                t[name] = cfg_bind_u32(numbers.emplace_back(1000u * i));
                break;
            case 2:
                t[name] = cfg_bind_u32(numbers.emplace_back(0x0A000000u + i), CFGF_ip);
                break;
            case 3:
                t[name] = cfg_bind_u64(times.emplace_back(0x123456789ull * i), CFGF_hex);
                break;
            case 4:
                t[name] = cfg_bind_string(texts.emplace_back("https://example.test/path?a=1,b=[" + std::to_string(i) + "]"));
                break;
            default:
                // Of the 50 values of i that arrive here, 5, 35, 65 and so on up to 275 become
                // secrets, 10 in all.
                if (i % 30 == 5) {
                    secret_texts.emplace_back("password-" + std::to_string(i));
                    t[name] = cfg_bind_secret(secrets.emplace_back(cfg_secret{&secret_texts.back(), nullptr, &key, {}}));
                } else {
                    t[name] = cfg_bind_string(texts.emplace_back("plain text value number " + std::to_string(i)));
                }
            }
        }
    }
};

void bm_cfg_format_300(benchmark::State& state)
{
    table300 t;
    std::string out;
    for (auto _ : state) {
        cfg_format_text(out, t.t);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(bm_cfg_format_300);

void bm_cfg_parse_300(benchmark::State& state)
{
    table300 t;
    std::string text;
    cfg_format_text(text, t.t);
    for (auto _ : state) {
        cfg_parse_text(text, t.t);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(bm_cfg_parse_300);

} // namespace
