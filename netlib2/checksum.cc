#include "netlib2/checksum.h"

#include <cstring>

#include "common/log.h"

namespace {

using u8 = uint8_t;

uint16_t load16(const u8* p)
{
    uint16_t w;
    memcpy(&w, p, 2);
    return w;
}

// The last odd byte as a word whose second byte is zero, in memory order.
uint16_t odd_word(u8 b)
{
    const u8 pair[2] = {b, 0};
    return load16(pair);
}

// Sums 32-bit words into 64 bits: 2^16 is 1 modulo 0xFFFF, so this is
// congruent to the sum of the 16-bit words, and zero only when they all are;
// folding it gives exactly their folded sum.
uint64_t wide_sum(const u8* p, size_t len)
{
    uint64_t acc = 0;
    while (len >= 16) {
        uint32_t w[4];
        memcpy(w, p, 16);
        acc += uint64_t(w[0]) + w[1] + w[2] + w[3];
        p += 16;
        len -= 16;
    }
    while (len >= 4) {
        uint32_t w;
        memcpy(&w, p, 4);
        acc += w;
        p += 4;
        len -= 4;
    }
    if (len >= 2) {
        acc += load16(p);
        p += 2;
        len -= 2;
    }
    if (len)
        acc += odd_word(*p);
    return acc;
}

} // namespace

uint16_t netlib_sum_fold(uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint16_t netlib_checksum(const void* buf, size_t len)
{
    return static_cast<uint16_t>(~netlib_sum_fold(wide_sum(static_cast<const u8*>(buf), len)));
}

uint32_t netlib_sum_add(const void* buf, size_t len, uint32_t sum)
{
    uint32_t x = sum;
    ASSERT(!(x & 0x80000000));
    return netlib_sum_fold(x + wide_sum(static_cast<const u8*>(buf), len));
}

uint32_t netlib_sum_replace(const void* old_bytes, const void* new_bytes, size_t len, uint32_t sum)
{
    uint32_t x = sum;
    ASSERT(!(x & 0x80000000));
    const u8* o = static_cast<const u8*>(old_bytes);
    const u8* n = static_cast<const u8*>(new_bytes);
    uint64_t acc = x;
    for (; len >= 2; o += 2, n += 2, len -= 2)
        acc += load16(n) + uint16_t(~load16(o));
    if (len)
        acc += odd_word(*n) + uint16_t(~odd_word(*o));
    return netlib_sum_fold(acc);
}

uint32_t netlib_ip6_pseudo_sum(const u8 src[16], const u8 dst[16], uint32_t upper_len, uint8_t next_header)
{
    u8 tail[8] = {u8(upper_len >> 24), u8(upper_len >> 16), u8(upper_len >> 8), u8(upper_len), 0, 0, 0,
                  next_header};
    uint32_t sum = netlib_sum_add(src, 16, 0);
    sum = netlib_sum_add(dst, 16, sum);
    return netlib_sum_add(tail, sizeof tail, sum);
}

uint16_t netlib_udp6_checksum(const u8 src[16], const u8 dst[16], const u8* udp, size_t len)
{
    uint32_t sum = netlib_ip6_pseudo_sum(src, dst, uint32_t(len), 17);
    // Summed around the stored field, which may hold anything.
    sum = netlib_sum_add(udp, len < 6 ? len : 6, sum);
    if (len > 8)
        sum = netlib_sum_add(udp + 8, len - 8, sum);
    uint16_t check = static_cast<uint16_t>(~netlib_sum_fold(sum));
    return check == 0 ? 0xFFFF : check;
}

void netlib_fix_checksums(void* check, const u8* copy, u8* raw, int size, const u8* hdr,
                          const u8* start, int len)
{
    if (!ASSERT((u8*)check >= hdr) || !ASSERT((u8*)check - raw <= size - 2) || !ASSERT(hdr >= raw)
        || !ASSERT(start >= hdr) || !ASSERT(len > 0) || !ASSERT(start + len <= raw + size))
        return;
    // Words are counted from the region's start: widen the change to whole
    // words, but never past the buffer's end.
    ptrdiff_t from = (start - hdr) & ~ptrdiff_t(1);
    ptrdiff_t to = (start + len - hdr + 1) & ~ptrdiff_t(1);
    ptrdiff_t limit = raw + size - hdr;
    if (to > limit)
        to = limit;
    uint16_t stored;
    memcpy(&stored, check, 2);
    const u8* old_span = copy + (hdr - raw) + from;
    uint32_t sum = netlib_sum_replace(old_span, hdr + from, size_t(to - from), uint16_t(~stored));
    uint16_t fixed = static_cast<uint16_t>(~netlib_sum_fold(sum));
    memcpy(check, &fixed, 2);
}
