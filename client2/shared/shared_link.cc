/*
 * Packs one link entry field by field and unpacks it in the same order, since the bytes carry no
 * field names. The list reader takes a count and calls the single-entry reader for each.
 */
#include "client2/shared/shared_link.h"

#include <algorithm>

namespace {

// The writer's fields in order: 4 + 1 + 1 + 1 + 4 + 4 + 2 + 1.
constexpr size_t link_wire_size = 18;

} // namespace

void shared_link_write(bytes& out, const shared_link& r)
{
    msg_put_u32(out, r.id);
    msg_put_u8(out, r.kind);
    msg_put_u8(out, r.state);
    msg_put_u8(out, r.tcp);
    msg_put_u32(out, r.remote_id);
    msg_put_u32(out, r.remote_ip4);
    msg_put_u16(out, r.remote_port);
    msg_put_u8(out, r.active);
}

void shared_link_read(parser& p, shared_link& r)
{
    r.id = msg_get_u32(p);
    r.kind = msg_get_u8(p);
    r.state = msg_get_u8(p);
    r.tcp = msg_get_u8(p) != 0;
    r.remote_id = msg_get_u32(p);
    r.remote_ip4 = msg_get_u32(p);
    r.remote_port = msg_get_u16(p);
    r.active = msg_get_u8(p) != 0;
}

void shared_link_list_read(parser& p, std::vector<shared_link>& list)
{
    uint32_t n = get_len(p);
    // With a count of 1000 and 36 bytes left, the reserve below asks for two entries.
    list.clear();
    // A count from the wire reserves no more than the input can hold.
    list.reserve(std::min<size_t>(n, p.remaining() / link_wire_size));
    for (uint32_t i = 0; i < n; i++)
        shared_link_read(p, list.emplace_back());
}
