#pragma once

// What the x86 processor and the kernel offer the crypto engines, read once
// with CPUID and XGETBV. A vector extension counts only when the kernel
// also saves its registers across task switches (XCR0), since a processor
// may have AVX-512 while the kernel or a hypervisor keeps it off. On other
// processors every flag is false.

struct cpu_x86 {
    bool ssse3 = false;
    bool sse41 = false;
    bool aes = false;
    bool sha = false;
    bool avx2 = false;      // with the kernel's support for the 256-bit state
    bool vaes = false;      // AES instructions on 256-bit (and, with avx512f, 512-bit) vectors
    bool avx512f = false;   // with the kernel's support for the 512-bit state
    bool avx512bw = false;
    bool avx512vl = false;
};

const cpu_x86& cpu_x86_features();
