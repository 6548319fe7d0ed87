/*
 * Turns a description of a DHCP message into one complete frame. The length is worked out first
 * from the option list, so that a size query or a too small buffer is answered before any byte is
 * written. Then the headers, the BOOTP part and the options are filled in, and the UDP checksum
 * comes last because it covers all the UDP bytes.
 */
#include "netlib2/dhcp_frame.h"

#include <cstring>

#include "common/log.h"
#include "netlib2/checksum.h"
#include "netlib2/ip4_header.h"
#include "netlib2/wire.h"

namespace {

constexpr size_t eth_len = 14, ip_len = 20, udp_len = 8, bootp_len = 236, cookie_len = 4;

// Must count exactly what the writing loop below emits: one byte for a pad or the end, otherwise
// code, length and value. A one-byte option 53 and the end give 3 + 1 = 4, so the frame takes 282
// + 4 = 286 bytes.
size_t options_len(const dhcp_option* o)
{
    size_t n = 0;
    for (;; ++o) {
        if (o->code == 255)
            return n + 1;
        n += o->code == 0 ? 1 : 2 + size_t(o->len);
        // A list that long never fits; stop before a missing end runs on.
        if (n > dhcp_frame_max)
            return n;
    }
}

} // namespace

bool dhcp_build_frame(const dhcp_data* data, uint8_t* buf, size_t* size)
{
    if (!ASSERT(data && data->options) || !ASSERT(size))
        return false;
    size_t len = eth_len + ip_len + udp_len + bootp_len + cookie_len + options_len(data->options);
    if (len > dhcp_frame_max)
        return false;
    if (!buf) {
        *size = len;
        return true;
    }
    if (*size < len) {
        *size = len;
        return false;
    }

    uint8_t* eth = buf;
    memcpy(eth, data->dst_mac, 6);
    memcpy(eth + 6, data->src_mac, 6);
    wire_put16(eth + 12, 0x0800);

    uint8_t* udp = eth + eth_len + ip_len;
    uint16_t udp_total = static_cast<uint16_t>(len - eth_len - ip_len);
    ip4_write_header(eth + eth_len, udp_total, 128, 17, data->src_ip, data->dst_ip);

    bool request = data->op == 1;
    wire_put16(udp, request ? 68 : 67);
    wire_put16(udp + 2, request ? 67 : 68);
    wire_put16(udp + 4, udp_total);
    // The checksum field has to be zero while the datagram is summed below.
    wire_put16(udp + 6, 0);

    uint8_t* b = udp + udp_len;
    // Clears whatever the buffer held, since several BOOTP fields and the last ten bytes of the
    // hardware address field are not set below.
    memset(b, 0, bootp_len + cookie_len);
    b[0] = static_cast<uint8_t>(data->op);
    b[1] = 1; // Ethernet
    b[2] = 6;
    wire_put32(b + 4, data->xid);
    memcpy(b + 10, &data->flags, 2);
    memcpy(b + 12, &data->ciaddr, 4);
    memcpy(b + 16, &data->yiaddr, 4);
    memcpy(b + 24, &data->giaddr, 4);
    memcpy(b + 28, data->chaddr, 6);
    wire_put32(b + 236, 0x63825363);

    uint8_t* o = b + bootp_len + cookie_len;
    for (const dhcp_option* opt = data->options;; ++opt) {
        if (opt->code == 255 || opt->code == 0) {
            *o++ = opt->code;
            if (opt->code == 255)
                break;
            continue;
        }
        o[0] = opt->code;
        o[1] = opt->len;
        if (opt->len)
            memcpy(o + 2, opt->value, opt->len);
        o += 2 + opt->len;
    }

    // The pseudo-header: addresses, zero, protocol and the UDP length.
    uint8_t pseudo[12];
    memcpy(pseudo, &data->src_ip, 4);
    memcpy(pseudo + 4, &data->dst_ip, 4);
    pseudo[8] = 0;
    pseudo[9] = 17;
    wire_put16(pseudo + 10, udp_total);
    uint32_t sum = netlib_sum_add(pseudo, sizeof pseudo, 0);
    sum = netlib_sum_add(udp, udp_total, sum);
    uint16_t check = static_cast<uint16_t>(~netlib_sum_fold(sum));
    // Zero would say "no checksum" (RFC 768); its other form says the same sum.
    if (check == 0)
        check = 0xFFFF;
    memcpy(udp + 6, &check, 2);

    *size = len;
    return true;
}
