/*
 * Splits a NetBIOS datagram message into its 10-byte header and the payload behind it. The result
 * is reset first, so a failure leaves both views empty.
 */
#include "netlib2/nbtdg_msg.h"

#include "netlib2/msg_check.h"

namespace {

uint16_t parse(const nethdr* hdr, nbtdg_msg& m)
{
    if (!msg_check_entry(hdr) || netbuf_len(&hdr->data) < 10)
        return NBTDG_short;
    m.header = hdr->data.p;
    m.payload.p = hdr->data.p + 10;
    m.payload.e = hdr->data.e;
    return NBTDG_ok;
}

} // namespace

uint16_t netlib_parse_nbtdg(const nethdr* hdr, nbtdg_msg* msg)
{
    if (!ASSERT(msg))
        return NBTDG_short;
    *msg = nbtdg_msg{};
    msg->hdr = hdr;
    msg->status = parse(hdr, *msg);
    return msg->status;
}
