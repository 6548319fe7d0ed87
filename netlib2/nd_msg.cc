/*
 * Reads router and neighbour solicitations in place and collects their link-layer address options.
 * The fixed part is skipped by message type, then the options are walked until the data is used
 * up. The list is cleared rather than replaced to keep its storage, and options found before a bad
 * one stay in it.
 */
#include "netlib2/nd_msg.h"

#include "netlib2/msg_check.h"

namespace {

uint16_t parse(const nethdr* hdr, nd_msg& m)
{
    if (!msg_check_entry(hdr) || !ASSERT(hdr->l4))
        return ND_short;
    m.icmp = hdr->l4;
    uint8_t* p = hdr->data.p;
    size_t len = netbuf_len(&hdr->data);
    size_t fixed;
    switch (m.icmp[0]) {
    case 133: // reserved word
        fixed = 4;
        break;
    case 135: // reserved word and the target address
        fixed = 20;
        break;
    default:
        return ND_ok;
    }
    if (len < fixed)
        return ND_short;
    p += fixed;
    len -= fixed;
    while (len > 0) {
        if (len < 2)
            return ND_bad_option;
        size_t size = size_t(p[1]) * 8;
        // A zero length would never advance the walk, so the loop could not end.
        if (size == 0)
            return ND_zero_option;
        if (len < size)
            return ND_bad_option;
        if (p[0] == 1 || p[0] == 2) {
            if (p[1] != 1)
                return ND_bad_option;
            m.lladdr.push_back(p);
        }
        p += size;
        len -= size;
    }
    return ND_ok;
}

} // namespace

uint16_t netlib_parse_icmp6_nd(const nethdr* hdr, nd_msg* msg)
{
    if (!ASSERT(msg))
        return ND_short;
    msg->hdr = hdr;
    msg->icmp = nullptr;
    msg->lladdr.clear();
    msg->status = parse(hdr, *msg);
    return msg->status;
}
