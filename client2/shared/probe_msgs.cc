/*
 * Writes and reads three kinds of probe message, each a type byte, a count and that many records.
 * The UDP probe request has functions of its own; the two echo requests go through one pair of
 * templates that differ only in the record type and its last two fields.
 */
#include "client2/shared/probe_msgs.h"

#include "client2/shared/server_msg_types.h"

void write_msg_udp_preq(bytes& out, const std::vector<udp_probe_rec>& recs)
{
    msg_put_u8(out, msg_udp_preq);
    // An empty list still makes a complete message with a count of 0, which the reader turns into
    // an empty vector.
    put_len(out, static_cast<uint32_t>(recs.size()));
    for (const udp_probe_rec& r : recs) {
        msg_put_u32(out, r.ip);
        msg_put_u16(out, r.port);
        msg_put_u16(out, r.count);
        msg_put_u8(out, r.ttl);
        msg_put_string(out, r.payload);
    }
}

std::vector<udp_probe_rec> read_msg_udp_preq(parser& p)
{
    // The count is not trusted for a reservation: each record must be there.
    uint32_t n = get_len(p);
    std::vector<udp_probe_rec> recs;
    for (uint32_t i = 0; i < n; ++i) {
        udp_probe_rec r;
        r.ip = msg_get_u32(p);
        r.port = msg_get_u16(p);
        r.count = msg_get_u16(p);
        r.ttl = msg_get_u8(p);
        r.payload = msg_get_string(p);
        // The move spares a copy of the payload; `r` is made anew in each round, so its moved-from
        // state is not used again.
        recs.push_back(std::move(r));
    }
    // Bytes left after the last counted record make the message malformed.
    p.expect_end();
    return recs;
}

namespace {

// Echo requests over UDP (34) and TCP (53) share their record layout:
// address, port and two words.
template <class rec, uint32_t rec::*first, uint32_t rec::*second>
void write_echo_recs(bytes& out, uint8_t type, const std::vector<rec>& recs)
{
    msg_put_u8(out, type);
    put_len(out, static_cast<uint32_t>(recs.size()));
    for (const rec& r : recs) {
        msg_put_u32(out, r.ip);
        msg_put_u16(out, r.port);
        msg_put_u32(out, r.*first);
        msg_put_u32(out, r.*second);
    }
}

// The two member pointers are template arguments and must be given in the writer's order. Both
// fields are uint32_t, so a swapped pair would compile and silently exchange their values.
template <class rec, uint32_t rec::*first, uint32_t rec::*second>
std::vector<rec> read_echo_recs(parser& p)
{
    uint32_t n = get_len(p);
    std::vector<rec> recs;
    // The vector grows only as records are read, so a large count alone reserves no memory.
    for (uint32_t i = 0; i < n; ++i) {
        rec r;
        r.ip = msg_get_u32(p);
        r.port = msg_get_u16(p);
        r.*first = msg_get_u32(p);
        r.*second = msg_get_u32(p);
        recs.push_back(r);
    }
    p.expect_end();
    return recs;
}

} // namespace

void write_msg_t5_ereq(bytes& out, const std::vector<echo_probe_rec>& recs)
{
    write_echo_recs<echo_probe_rec, &echo_probe_rec::id, &echo_probe_rec::key>(out, msg_t5_ereq, recs);
}

std::vector<echo_probe_rec> read_msg_t5_ereq(parser& p)
{
    return read_echo_recs<echo_probe_rec, &echo_probe_rec::id, &echo_probe_rec::key>(p);
}

void write_msg_t15_ereq(bytes& out, const std::vector<tcp_echo_rec>& recs)
{
    // The cookie travels before the expected answer, and read_msg_t15_ereq names the two in the
    // same order.
    write_echo_recs<tcp_echo_rec, &tcp_echo_rec::cookie, &tcp_echo_rec::expected>(out, msg_t15_ereq, recs);
}

std::vector<tcp_echo_rec> read_msg_t15_ereq(parser& p)
{
    return read_echo_recs<tcp_echo_rec, &tcp_echo_rec::cookie, &tcp_echo_rec::expected>(p);
}
