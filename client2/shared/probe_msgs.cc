#include "client2/shared/probe_msgs.h"

#include "client2/shared/server_msg_types.h"

void write_msg_udp_preq(bytes& out, const std::vector<udp_probe_rec>& recs)
{
    msg_put_u8(out, msg_udp_preq);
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
        recs.push_back(std::move(r));
    }
    p.expect_end();
    return recs;
}

void write_msg_t5_ereq(bytes& out, const std::vector<echo_probe_rec>& recs)
{
    msg_put_u8(out, msg_t5_ereq);
    put_len(out, static_cast<uint32_t>(recs.size()));
    for (const echo_probe_rec& r : recs) {
        msg_put_u32(out, r.ip);
        msg_put_u16(out, r.port);
        msg_put_u32(out, r.id);
        msg_put_u32(out, r.key);
    }
}

std::vector<echo_probe_rec> read_msg_t5_ereq(parser& p)
{
    uint32_t n = get_len(p);
    std::vector<echo_probe_rec> recs;
    for (uint32_t i = 0; i < n; ++i) {
        echo_probe_rec r;
        r.ip = msg_get_u32(p);
        r.port = msg_get_u16(p);
        r.id = msg_get_u32(p);
        r.key = msg_get_u32(p);
        recs.push_back(r);
    }
    p.expect_end();
    return recs;
}
