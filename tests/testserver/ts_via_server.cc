/*
 * Queues packets by receiver in on_msg until take_for turns a queue into messages and drops it.
 */
#include "testserver/ts_via_server.h"

#include "client2/shared/server_msg_types.h"

bytes ts_via_server::on_msg(const std::string& from, const bytes& payload, int64_t now)
{
    uint8_t rc = 0;
    try {
        parser p(payload);
        p.take(1);
        std::string to = msg_get_string(p);
        bytes data = msg_get_string(p);
        p.expect_end();
        // Reached only after the whole message has parsed, so a malformed one stores nothing.
        stored_[to].push_back(packet{from, now, std::move(data)});
    } catch (const parser::err&) {
        rc = 0xff;
    }
    bytes ack;
    msg_put_u8(ack, msg_via_server);
    msg_put_u8(ack, rc);
    return ack;
}

std::vector<bytes> ts_via_server::take_for(const std::string& to, int64_t now)
{
    std::vector<bytes> out;
    auto it = stored_.find(to);
    if (hold || it == stored_.end())
        return out;
    for (const packet& k : it->second) {
        bytes m;
        msg_put_u8(m, msg_via_server_in);
        msg_put_string(m, k.from);
        // Kept at 100 and taken at 107, a packet carries 7.
        msg_put_u32(m, static_cast<uint32_t>(now - k.since));
        msg_put_string(m, k.payload);
        out.push_back(std::move(m));
    }
    // Removing the entry lets waiting() become false.
    stored_.erase(it);
    return out;
}
