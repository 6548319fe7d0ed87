#include "crypto/cpu_x86.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "crypto/aes_core.h"
#include "crypto/sha256_core.h"

namespace {

// The first processor's flags as the kernel lists them; it lists a vector
// extension only when it saves that extension's registers.
std::set<std::string> kernel_flags()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;)
            flags.insert(w);
        return flags;
    }
    return {};
}

} // namespace

// Our CPUID and XGETBV reading against the kernel's: a wrong bit or a
// missing state check would quietly hand out a slower engine, or one that
// faults.
TEST(cpu_x86, features_and_engines_match_the_kernels_flags)
{
#if defined(__x86_64__)
    const std::set<std::string> flags = kernel_flags();
    if (flags.empty())
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    auto has = [&](const char* f) { return flags.count(f) != 0; };
    const cpu_x86& c = cpu_x86_features();
    EXPECT_EQ(c.ssse3, has("ssse3"));
    EXPECT_EQ(c.aes, has("aes"));
    EXPECT_EQ(c.sha, has("sha_ni"));
    EXPECT_EQ(c.avx2, has("avx2"));
    EXPECT_EQ(c.vaes, has("vaes") && has("avx2") && has("aes"));
    EXPECT_EQ(c.avx512f, has("avx512f"));
    EXPECT_EQ(c.avx512bw, has("avx512bw"));

    EXPECT_EQ(aes_engine_vperm() != nullptr, has("ssse3"));
    EXPECT_EQ(aes_engine_ni() != nullptr, has("aes"));
    EXPECT_EQ(aes_engine_vaes_avx2() != nullptr, has("aes") && has("vaes") && has("avx2"));
    EXPECT_EQ(aes_engine_vaes_avx512() != nullptr, has("aes") && has("vaes") && has("avx512f"));
    EXPECT_EQ(sha256_engine_shani() != nullptr, has("sha_ni"));
    EXPECT_EQ(sha256_engine_avx512() != nullptr, has("avx512f") && has("avx512bw"));
#else
    GTEST_SKIP() << "not an x86-64 processor";
#endif
}
