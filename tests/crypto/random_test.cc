#include "crypto/random.h"

#include <gtest/gtest.h>

#include <cstdio>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include "common/log.h"

TEST(random, string_sizes_and_fills)
{
    std::string s = "old";
    random_string(s, 0);
    EXPECT_TRUE(s.empty());

    std::string a, b;
    random_string(a, 64);
    random_string(b, 64);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::string(64, '\0'));

    // Shrinking keeps nothing of the old value predictable: all of it is new.
    std::string c(100, '\0');
    random_string(c, 40);
    EXPECT_EQ(c.size(), 40u);
    EXPECT_NE(c, std::string(40, '\0'));
}

namespace {

int failing_bytes(unsigned char*, int) { return 0; }

int log_to_stderr(const char* format, va_list args) { return vfprintf(stderr, format, args); }

RAND_METHOD failing = {nullptr, failing_bytes, nullptr, nullptr, failing_bytes, nullptr};

void draw_with_a_failing_generator()
{
    log_set_sink(log_to_stderr);
    RAND_set_rand_method(&failing);
    char buf[16];
    random_bytes(buf, sizeof buf);
}

} // namespace

// The program never goes on without the bytes it asked for.
TEST(random, generator_failure_ends_the_process)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(draw_with_a_failing_generator(),
        "assert 0 in .*random.cc:[0-9]+\n.*RAND_bytes error: 0, last: [0-9]+, bytes: 16\n");
}
