// Linked into every fuzz target and replay driver. The programs' ASSERT
// only logs and goes on, and the targets silence the logger, so a broken
// check would pass unseen: here it ends the run instead, naming the check
// and its place, and libFuzzer (or the replay test) reports the input that
// reached it.

#include "fuzz/fuzz_assert.h"

#include "common/log.h"

#include <cstdio>
#include <cstdlib>

void fuzz_assert_failed(const char* expression, const char* file, int line)
{
    fprintf(stderr, "fuzz: assert %s failed in %s:%d\n", expression, file, line);
    abort();
}

namespace {

// Before main, so that a target's own set-up is checked as well.
const bool fuzz_assert_installed = (log_set_assert_hook(fuzz_assert_failed), true);

} // namespace
