/*
 * Checks a DHCP message where it lies in the frame and indexes its options by code, storing
 * pointers into the frame rather than copies. The fixed part is checked first, then the option
 * areas are walked, and last the lengths of certain options are checked. The first failure ends
 * the parse and becomes the status.
 */
#include "netlib2/dhcp_msg.h"

#include <initializer_list>

#include "netlib2/msg_check.h"
#include "netlib2/netbuf.h"
#include "netlib2/wire.h"

namespace {

constexpr size_t fixed_size = 240;
constexpr uint32_t magic_cookie = 0x63825363;

// Where the fields that option 52 may turn into option areas lie.
constexpr size_t sname_at = 44, sname_end = 108;
constexpr size_t file_at = 108, file_end = 236;

struct area {
    uint8_t* p;
    uint8_t* e;
};

// A second option 52 is refused, even one inside a queued area, so at most two areas are ever
// queued: the array cannot overflow and the loop ends.
uint16_t read_options(dhcp_msg& m, uint8_t* msg_end, bool& end_seen)
{
    // Areas that option 52 queues; the one queued last is read next.
    area queue[2];
    int queued = 0;
    bool overloaded = false;
    area cur{m.bootp + fixed_size, msg_end};
    for (;;) {
        uint8_t* p = cur.p;
        while (p < cur.e) {
            uint8_t code = *p;
            if (code == 0) {
                m.options[0] = p++;
                continue;
            }
            // The end option closes only the current area; queued ones are still read.
            if (code == 255) {
                m.options[255] = p;
                end_seen = true;
                break;
            }
            // The first test makes sure the length byte exists before the second reads it. With 5
            // bytes left, a length of 3 just fits and 4 is refused.
            if (cur.e - p < 2 || cur.e - p - 2 < p[1])
                return DHCP_bad_option;
            m.options[code] = p;
            if (code == 52) {
                if (overloaded)
                    return DHCP_overload_twice;
                overloaded = true;
                if (p[1] < 1)
                    return DHCP_bad_option;
                uint8_t v = p[2];
                if (v == 0)
                    return DHCP_overload_zero;
                if (v & 1)
                    queue[queued++] = {m.bootp + file_at, m.bootp + file_end};
                if (v & 2)
                    queue[queued++] = {m.bootp + sname_at, m.bootp + sname_end};
            }
            p += 2 + p[1];
        }
        if (queued == 0)
            return DHCP_ok;
        cur = queue[--queued];
    }
}

uint16_t check_lengths(dhcp_msg& m)
{
    const uint8_t* t = m.options[53];
    if (!t || t[1] != 1)
        return DHCP_bad_option;
    m.type = t[2];
    // The lease time (51) is read as a whole word by the DHCP client, like
    // the addresses by the rewriters.
    for (int code : {1, 50, 51, 54}) {
        const uint8_t* o = m.options[code];
        if (o && o[1] != 4)
            return DHCP_bad_option;
    }
    // Lists of 4-byte addresses: a length of 8 passes, 6 is refused, and an empty list passes too.
    for (int code : {6, 44}) {
        const uint8_t* o = m.options[code];
        if (o && o[1] % 4 != 0)
            return DHCP_bad_option;
    }
    return DHCP_ok;
}

uint16_t parse(const nethdr* hdr, dhcp_msg& m)
{
    if (!msg_check_entry(hdr))
        return DHCP_short;
    m.bootp = hdr->data.p;
    m.size = netbuf_len(&hdr->data);
    if (m.size < fixed_size)
        return DHCP_short;
    if (wire_get32(m.bootp + 236) != magic_cookie)
        return DHCP_bad_cookie;
    bool end_seen = false;
    if (uint16_t st = read_options(m, hdr->data.e, end_seen))
        return st;
    if (!end_seen)
        return DHCP_no_end;
    return check_lengths(m);
}

} // namespace

// Clears the result first, so nothing from an earlier parse remains. After a failure the fields
// and options found up to that point stay set, so the status must be looked at before they are
// used.
uint16_t netlib_parse_dhcp(const nethdr* hdr, dhcp_msg* msg)
{
    if (!ASSERT(msg))
        return DHCP_short;
    *msg = dhcp_msg{};
    msg->hdr = hdr;
    msg->status = parse(hdr, *msg);
    return msg->status;
}

const char* dhcp_msg_name(uint32_t type)
{
    static const char* const names[] = {"DISCOVER", "OFFER", "REQUEST", "DECLINE",
                                        "ACK", "NAK", "RELEASE", "INFORM"};
    if (type >= 1 && type <= 8)
        return names[type - 1];
    return "???";
}
