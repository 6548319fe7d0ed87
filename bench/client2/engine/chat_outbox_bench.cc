// A receipt that names many waiting chats: the engine's store sifts every
// line it holds against the chats the receipt names, so what one receipt
// costs must grow with the lines times the log of the chats, not with their
// product (a pipe client may name as many as its message holds). The store
// holds 2,000 lines, each of a chat of its own; the receipt names every one
// of `chats` chats, the first tenth of them chats of held lines, and lets
// the others go.

#include "client2/engine/ipc/chat_outbox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string outbox_chat_id(int i)
{
    char id[32];
    std::snprintf(id, sizeof id, "%08d", i);
    return id;
}

void BM_receipt_naming_many_chats(benchmark::State& state)
{
    const int chats = static_cast<int>(state.range(0));
    constexpr int lines = 2000;
    std::vector<chat_outbox::not_kept> waiting;
    waiting.reserve(static_cast<size_t>(chats));
    for (int i = 0; i < chats; i++)
        waiting.push_back({0, outbox_chat_id(i * 10), 1});
    for (auto _ : state) {
        state.PauseTiming();
        chat_outbox box(1);
        im_record rec;
        rec.from = "peer";
        rec.text = "hello";
        for (int i = 0; i < lines; i++)
            box.add_chat(false, outbox_chat_id(i), rec, 1 << 20);
        state.ResumeTiming();
        benchmark::DoNotOptimize(box.receipt(box.next() - 1, waiting));
    }
    state.counters["chats"] = chats;
}
BENCHMARK(BM_receipt_naming_many_chats)->Arg(100)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace
