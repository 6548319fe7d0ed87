// Relayout of a window with 50 controls, as a drag of its edge asks it many
// times a second: every record placed again from its reference rectangle for
// a new client size, with the anchor flags the windows use.

#include "client2/ui/layout/layout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct record {
    ui_rect reference;
    uint32_t flags;
};

void relayout_50_controls(benchmark::State& state)
{
    const uint32_t flags[] = {5, 15, 11, 135, 143, 139, 148, 8};
    std::vector<record> records;
    for (int32_t i = 0; i < 50; ++i)
        records.push_back({{10 + i, 20 + 5 * i, 200 + i, 40 + 5 * i}, flags[i % 8]});
    std::vector<ui_rect> placed(records.size());
    int32_t width = 400;
    for (auto _ : state) {
        width = width == 800 ? 400 : width + 1;
        for (size_t i = 0; i < records.size(); ++i)
            placed[i] = layout_follow(records[i].reference, records[i].flags, 400, 300, width, width * 3 / 4);
        benchmark::DoNotOptimize(placed.data());
    }
}
BENCHMARK(relayout_50_controls);

} // namespace
