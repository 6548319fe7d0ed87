// libFuzzer target for the PNG decoder and the inflate under it: any bytes
// either give null (or a failure code) or a decoded image whose every row
// can be read; nothing reads past its buffer.
//
// The first input byte picks the target: even, the bytes after it are a
// PNG file; odd, they are a raw DEFLATE stream inflated into a buffer of
// 64 KiB, then counted without one.
//
// Build: cmake -B build-fuzz -G Ninja -DTARNELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
//        -DCMAKE_C_COMPILER=clang-14 -DTARNELL_TESTS=OFF -DTARNELL_BENCH=OFF -DTARNELL_UI=OFF
// Run:   build-fuzz/fuzz/client2/ui/png_fuzz -max_total_time=300

#include "client2/ui/png/inflate.h"
#include "client2/ui/png/png_decode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool stream = data[0] & 1;
    // An exact-size copy: a read one past the end is a finding.
    size_t n = size - 1;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    memcpy(copy.get(), data + 1, n);

    if (!stream) {
        auto img = png_decode_memory(copy.get(), n);
        if (!img)
            return 0;
        if (img->channels != 3 && img->channels != 4)
            abort();
        unsigned sum = 0;
        for (size_t i = 0; i < img->rows_size(); ++i)
            sum += img->rows[i];
        // Every decoded byte is read (the sanitizers see any byte that was
        // never written); the empty statement keeps the sum from being
        // optimised away.
        asm volatile("" : : "r"(sum));
        for (uint32_t y = 0; y < img->height; ++y)
            if (img->filter(y) > 4)
                abort();
        return 0;
    }

    constexpr uint32_t limit = 64 * 1024;
    std::unique_ptr<uint8_t[]> out(new uint8_t[limit]);
    uint32_t dl = limit, sl = uint32_t(n);
    rfc1951::inflate_result r = rfc1951::inflate(out.get(), dl, copy.get(), sl);
    if (r <= 0 && (dl > limit || sl > n))
        abort();
    if (r > 0 && (dl != limit || sl != n))
        abort();
    uint32_t cl = limit, csl = uint32_t(n);
    rfc1951::inflate_result counted = rfc1951::inflate(nullptr, cl, copy.get(), csl);
    // Counting gives the same verdict and, on success, the same counts.
    if (counted != r || (r == rfc1951::INFLATE_ok && (cl != dl || csl != sl)))
        abort();
    return 0;
}
