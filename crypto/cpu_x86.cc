/*
 * Detects the processor's features on the first call and returns the same cached object
 * afterwards. The function-local static makes that first call safe from several threads.
 */
#include "crypto/cpu_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

namespace {

// XCR0 bits: SSE and AVX state, then the opmask and the two halves of the
// 512-bit registers.
constexpr unsigned xcr0_avx = 0x6;
// The AVX bits 0x6 plus bits 5 to 7 (0xE0).
constexpr unsigned xcr0_avx512 = 0xE6;

unsigned long long xgetbv0()
{
    unsigned eax, edx;
    __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

cpu_x86 detect()
{
    cpu_x86 f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    f.ssse3 = c & bit_SSSE3;
    f.sse41 = c & bit_SSE4_1;
    f.aes = c & bit_AES;
    const bool osxsave = c & bit_OSXSAVE;
    const bool avx = c & bit_AVX;
    // XGETBV is an illegal instruction unless the kernel has enabled it, which OSXSAVE reports.
    // Zero makes both checks below fail.
    const unsigned long long xcr0 = osxsave ? xgetbv0() : 0;
    const bool os_avx = avx && (xcr0 & xcr0_avx) == xcr0_avx;
    // An XCR0 of 0x7 passes the AVX test but not this one, as 0x7 & 0xE6 is only 0x6.
    const bool os_avx512 = os_avx && (xcr0 & xcr0_avx512) == xcr0_avx512;
    // Without leaf 7 the flags already set from leaf 1 still stand.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return f;
    f.sha = b & bit_SHA;
    f.avx2 = os_avx && (b & bit_AVX2);
    f.vaes = f.avx2 && f.aes && (c & bit_VAES);
    f.avx512f = os_avx512 && (b & bit_AVX512F);
    f.avx512bw = f.avx512f && (b & bit_AVX512BW);
    f.avx512vl = f.avx512f && (b & bit_AVX512VL);
    return f;
}

} // namespace

const cpu_x86& cpu_x86_features()
{
    static const cpu_x86 f = detect();
    return f;
}

#else

const cpu_x86& cpu_x86_features()
{
    static const cpu_x86 f;
    return f;
}

#endif
