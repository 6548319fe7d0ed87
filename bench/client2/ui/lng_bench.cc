// The language file's costs: parsing a file of the largest size that the
// loader takes, and the text caches that the tree's redraws read.

#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"
#include "client2/ui/text/text_cache.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Entries of every kind: strings, dialog controls, menu variants and
// continuation lines, until the file reaches lng_max_file.
std::string large_file()
{
    std::string out = "\xEF\xBB\xBF# benchmark\r\n";
    size_t i = 0;
    while (true) {
        const lng_symbol& s = lng_symbols[i++ % lng_symbol_count];
        std::string entry;
        if (std::string(s.name).rfind("IDS_", 0) == 0)
            entry = std::string(s.name) + " = \"Text for " + s.name + "\\n\"\r\n  \"second part\"\r\n";
        else
            entry = "IDD_ABOUT." + std::string(s.name) + ".7 = \"Item, \\[" + std::to_string(i) + "\\]\"\r\n";
        if (out.size() + entry.size() > lng_max_file)
            break;
        out += entry;
    }
    return out;
}

void parse_largest_file(benchmark::State& state)
{
    std::string data = large_file();
    for (auto _ : state) {
        lng_map table;
        uint32_t line;
        bool ok = lng_parse_into(data, table, line);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(parse_largest_file);

void cached_reads(benchmark::State& state)
{
    static const uint32_t ids[] = {209, 210, 211, 215, 216, 217, 375, 376, 377, 378};
    for (auto _ : state) {
        for (int i = 0; i < 10000; i++) {
            std::string s = cached_text(ids[i % std::size(ids)]);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(cached_reads);

} // namespace
