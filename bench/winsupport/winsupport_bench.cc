// The support library's strings and formatter: appending to a CRefStringW
// one piece at a time up to 10^6 characters (the time per character must
// stay flat as the length grows: growth doubles, then steps by 0x10000),
// and winsupport_format beside snprintf on the escort's kind of lines.

#include <benchmark/benchmark.h>
#include <cstdio>

#include "winsupport/format.h"
#include "winsupport/ref_string.h"

namespace {

void append_chars(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CRefStringW s;
        for (size_t i = 0; i < n; ++i)
            s.append(u"x", 1);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(append_chars)->RangeMultiplier(10)->Range(1000, 1000000);

void append_words(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CRefStringW s;
        while (s.length() < n)
            s.append(u"tarnell ", 8);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(append_words)->RangeMultiplier(10)->Range(1000, 1000000);

void format_winsupport(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state) {
        size_t n = winsupport_format(buf, sizeof buf, "%s %d %d %d:%d:%d %I64u %08X", "Sep", 29, 2026, 10, 5, 8,
                                     uint64_t(1) << 40, 0x55AAu);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(format_winsupport);

void format_snprintf(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state) {
        int n = snprintf(buf, sizeof buf, "%s %d %d %d:%d:%d %llu %08X", "Sep", 29, 2026, 10, 5, 8,
                         static_cast<unsigned long long>(1) << 40, 0x55AAu);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(format_snprintf);

void format_wide(benchmark::State& state)
{
    char16_t buf[256];
    for (auto _ : state) {
        size_t n = winsupport_format(buf, 256, u"%s %d.%d.%d %S", u"tarnell", 2, 4, 79, "x64");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(format_wide);

} // namespace
