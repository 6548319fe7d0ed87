#include "netlib2/ip4_header.h"

#include <atomic>
#include <cstring>

#include "common/log.h"
#include "netlib2/checksum.h"
#include "netlib2/wire.h"

namespace {

// Process-wide: every header built in the process takes the next value, as
// the identification must differ between packets of one source.
std::atomic<uint16_t> ip4_ident{13};

} // namespace

uint16_t ip4_ident_next()
{
    return ip4_ident.fetch_add(1, std::memory_order_relaxed);
}

void ip4_write_header(uint8_t* p, uint16_t payload_len, uint8_t ttl, uint8_t proto, uint32_t src,
                      uint32_t dst)
{
    p[0] = 0x45;
    p[1] = 0;
    wire_put16(p + 2, static_cast<uint16_t>(20 + payload_len));
    wire_put16(p + 4, ip4_ident_next());
    wire_put16(p + 6, 0);
    p[8] = ttl;
    p[9] = proto;
    wire_put16(p + 10, 0);
    memcpy(p + 12, &src, 4);
    memcpy(p + 16, &dst, 4);
    uint16_t sum = netlib_checksum(p, 20);
    memcpy(p + 10, &sum, 2);
}

bool netlib_push_ip4_header(nethdr* hdr, uint32_t src, uint32_t dst)
{
    if (!ASSERT(hdr) || !ASSERT(hdr->data.p <= hdr->data.e))
        return false;
    uint8_t* start = hdr->data.p;
    if (!hdr->head || !start || hdr->head > start || start - hdr->head < 20)
        return false;
    size_t len = size_t(hdr->data.e - start);
    // The total length field has 16 bits.
    if (len > 0xFFFF - 20)
        return false;
    hdr->l3_end = start;
    hdr->l3 = start - 20;
    hdr->data.p = hdr->l3;
    ip4_write_header(hdr->l3, static_cast<uint16_t>(len), 255, 17, src, dst);
    return true;
}
