// The Security page's key list model: 10,000 keys placed as their answers
// arrive, in random order, then 1,000 updates and 1,000 deletions by id.
// Each placement is a binary search and one move of row pointers; each key
// also gets its fingerprint (SHA-0 of the key record).

#include "client2/ui/preferences/key_list_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

peer_key key_of(uint32_t seed)
{
    peer_key k;
    const uint8_t n[8] = {0xC1, 0x22, 0x33, 0x44, uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8),
                          uint8_t(seed)};
    bn_from_bytes(k.key.n, n, sizeof n);
    const uint8_t e[3] = {1, 0, 1};
    bn_from_bytes(k.key.e, e, sizeof e);
    k.trust = 1;
    return k;
}

void place_update_delete(benchmark::State& state)
{
    constexpr int keys = 10000, changes = 1000;
    std::vector<std::string> ids;
    for (int i = 0; i < keys; i++) {
        char id[16];
        std::snprintf(id, sizeof id, "%09d", i * 7919 % 1000000000);
        ids.push_back(id);
    }
    std::mt19937 rng(42);
    std::shuffle(ids.begin(), ids.end(), rng);
    const peer_key rec = key_of(1), changed = key_of(2);
    for (auto _ : state) {
        key_list_model m;
        for (const std::string& id : ids)
            m.put(id, rec);
        for (int i = 0; i < changes; i++)
            m.put(ids[size_t(i * 3)], changed);
        for (int i = 0; i < changes; i++) {
            const key_list_model::place at = m.find(ids[size_t(i * 7)]);
            if (at.found)
                m.erase(at.index);
        }
        benchmark::DoNotOptimize(m.count());
    }
    state.SetItemsProcessed(state.iterations() * (keys + 2 * changes));
}
BENCHMARK(place_update_delete)->Unit(benchmark::kMillisecond);

} // namespace
