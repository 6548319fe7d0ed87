#pragma once

// An invariant a fuzz target checks: a broken one names itself and ends the
// run, which libFuzzer reports as a finding with the input that broke it.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(expr)                                                                                             \
    do {                                                                                                             \
        if (!(expr)) {                                                                                               \
            fprintf(stderr, "fuzz invariant broken: %s at %s:%d\n", #expr, __FILE__, __LINE__);                   \
            abort();                                                                                                 \
        }                                                                                                            \
    } while (0)
