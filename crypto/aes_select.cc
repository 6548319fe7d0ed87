#include "crypto/aes_core.h"

#include <cstring>
#include <iterator>

namespace {

struct named {
    const char* name;
    const aes_engine* (*get)();
};

const aes_engine* portable() { return &aes_engine_portable; }

// Slowest first; the best engine is the last one the processor runs.
constexpr named all[] = {
    {"portable", portable},
    {"vperm", aes_engine_vperm},
    {"aes-ni", aes_engine_ni},
    {"vaes-avx2", aes_engine_vaes_avx2},
    {"vaes-avx512", aes_engine_vaes_avx512},
};

const aes_engine& best_of(size_t count)
{
    const aes_engine* best = &aes_engine_portable;
    for (size_t i = 0; i < count; ++i)
        if (const aes_engine* e = all[i].get())
            best = e;
    return *best;
}

} // namespace

const aes_engine* aes_engine_named(const char* name)
{
    for (const named& n : all)
        if (strcmp(n.name, name) == 0)
            return n.get();
    return nullptr;
}

const aes_engine& aes_engine_best()
{
    static const aes_engine& best = best_of(std::size(all));
    return best;
}

const aes_engine& aes_engine_best_without_aes_instructions()
{
    static const aes_engine& best = best_of(2);
    return best;
}
