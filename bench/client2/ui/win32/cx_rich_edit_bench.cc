// The rich text control's costs on Qt's offscreen platform: filling it from
// a 20 KiB mark-up with every kind of tag, and measuring the best size of a
// 2,000-character message, the message box's two steps.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include "bench_app.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Paragraphs of plain, bold, coloured and link text with tab stops and
// spacing, until the mark-up is 20 KiB.
std::string markup_20k()
{
    std::string out;
    for (int i = 0; out.size() < 20 * 1024; ++i)
        out += "[t 40 120][B]Row " + std::to_string(i) + "\t[b]bold[/]\tplain text and [c:0000ff]red[/c] with a [l https://example.com/" +
               std::to_string(i) + "]link[/] in it.[/]\n";
    return out.substr(0, 20 * 1024);
}

void BM_set_markup_20k(benchmark::State& state)
{
    ensure_app();
    std::string m = markup_20k();
    for (auto _ : state) {
        CxRichEditCtrl c;
        markup_link_map links;
        c.SetMarkup(m, &links);
        benchmark::DoNotOptimize(links.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_set_markup_20k)->Unit(benchmark::kMillisecond);

void BM_best_size_2000_chars(benchmark::State& state)
{
    ensure_app();
    std::string text;
    while (text.size() < 2000)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(2000);
    CxRichEditCtrl c;
    c.SetMarkup(text, nullptr);
    for (auto _ : state) {
        QSize s = c.GetBestSize();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_best_size_2000_chars)->Unit(benchmark::kMillisecond);

} // namespace
