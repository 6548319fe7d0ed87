/*
 * Writes and reads the network states as a counted list, with the same field order on both sides.
 */
#include "client2/shared/net_state.h"

void net_state_list_write(bytes& out, const net_state_map& m)
{
    put_len(out, static_cast<uint32_t>(m.size()));
    for (const auto& [id, s] : m) {
        msg_put_string(out, id);
        msg_put_u8(out, s.online);
        msg_put_u8(out, s.wanted);
    }
}

void net_state_list_read(parser& p, net_state_map& m)
{
    uint32_t n = get_len(p);
    m.clear();
    for (uint32_t i = 0; i < n; i++) {
        std::string id = msg_get_string(p);
        // A fresh record for each entry leaves `work` at 0.
        net_state s;
        s.online = msg_get_u8(p) != 0;
        s.wanted = msg_get_u8(p) != 0;
        // The entries read before a duplicate are already in the map when this throws.
        if (!m.emplace(std::move(id), s).second)
            throw parser::err();
    }
}
