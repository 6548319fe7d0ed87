/*
 * Converts ARP packets between wire bytes and a struct of plain numbers. Reader and writer use the
 * same offsets, so a packet read, changed and written back lands on the bytes it came from.
 */
#include "netlib2/arp_frame.h"

#include <cstring>

#include "netlib2/wire.h"

void arp_read(const uint8_t* p, arp_packet* out)
{
    out->htype = wire_get16(p);
    out->ptype = wire_get16(p + 2);
    out->hlen = p[4];
    out->plen = p[5];
    out->op = wire_get16(p + 6);
    memcpy(out->sha, p + 8, 6);
    out->spa = wire_get32(p + 14);
    memcpy(out->tha, p + 18, 6);
    out->tpa = wire_get32(p + 24);
}

void arp_write(const arp_packet* a, uint8_t* p)
{
    wire_put16(p, a->htype);
    wire_put16(p + 2, a->ptype);
    p[4] = a->hlen;
    p[5] = a->plen;
    wire_put16(p + 6, a->op);
    memcpy(p + 8, a->sha, 6);
    wire_put32(p + 14, a->spa);
    memcpy(p + 18, a->tha, 6);
    wire_put32(p + 24, a->tpa);
}

size_t arp_build_frame(const uint8_t dst[6], const uint8_t src[6], const arp_packet* a, uint8_t* buf)
{
    memcpy(buf, dst, 6);
    memcpy(buf + 6, src, 6);
    wire_put16(buf + 12, 0x0806);
    // The packet follows the 14 header bytes: two 6-byte addresses and the 2-byte type.
    arp_write(a, buf + 14);
    return arp_frame_len;
}
