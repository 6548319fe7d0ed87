/*
 * Checks an ICMPv4 message in place and points the result at its parts, without copying. The
 * public function empties the result first and stores the status last; the internal parse decides
 * by message type which parts must be there. Pointers set before a check fails stay set, so the
 * status has to be read before they are used.
 */
#include "netlib2/icmp4_msg.h"

#include "netlib2/msg_check.h"
#include "netlib2/netbuf.h"

namespace {

uint16_t parse(const nethdr* hdr, icmp4_msg& m)
{
    if (!msg_check_entry(hdr) || !ASSERT(hdr->l4))
        return ICMP4_short;
    m.icmp = hdr->l4;
    uint8_t type = m.icmp[0];
    uint8_t code = m.icmp[1];
    uint8_t* p = hdr->data.p;
    size_t len = netbuf_len(&hdr->data);
    switch (type) {
    case 0: // echo reply
    case 8: // echo request
        if (len < 4)
            return ICMP4_short;
        m.info = p;
        m.info_end = p + 4;
        if (code != 0)
            return ICMP4_echo_code;
        m.payload.p = p + 4;
        m.payload.e = hdr->data.e;
        return ICMP4_ok;
    case 3:  // destination unreachable
    case 4:  // source quench
    case 5:  // redirect
    case 11: // time exceeded
    case 12: // parameter problem
    {
        if (len < 4)
            return ICMP4_short;
        m.info = p;
        m.info_end = p + 4;
        p += 4;
        len -= 4;
        if (len < 20)
            return ICMP4_bad_inner;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, so at least 28 quoted
        // bytes are needed.
        size_t hlen = size_t(p[0] & 0x0F) * 4;
        // The quoted header and the first 8 bytes of what it carried.
        if (hlen < 20 || len < hlen + 8)
            return ICMP4_bad_inner;
        m.inner = p;
        m.inner_end = p + hlen;
        m.payload.p = p + hlen;
        m.payload.e = hdr->data.e;
        return ICMP4_ok;
    }
    default:
        return ICMP4_ok;
    }
}

} // namespace

uint16_t netlib_parse_icmp4(const nethdr* hdr, icmp4_msg* msg)
{
    if (!ASSERT(msg))
        return ICMP4_short;
    *msg = icmp4_msg{};
    msg->hdr = hdr;
    msg->status = parse(hdr, *msg);
    return msg->status;
}
