/*
 * Moves the whole session state through one byte record: session and connection first, then
 * errors, account and addresses, the network states, and last the updater and status fields. The
 * writer and the reader are mirror images, and the nested connection and network lists have their
 * own pairs of functions. No field is tagged or skipped, so one call missing on either side shifts
 * everything after it.
 */
#include "client2/shared/shared_state.h"

namespace {

// The numbers take 28 bytes, six of 4 and two ports of 2, besides the two strings.
void conn_write(bytes& out, const conn_info& c)
{
    msg_put_u32(out, c.mode);
    msg_put_u32(out, c.last);
    msg_put_u32(out, c.tried);
    msg_put_u32(out, c.type);
    msg_put_string(out, c.server_name);
    msg_put_u32(out, c.server_addr);
    msg_put_u16(out, c.server_port);
    msg_put_string(out, c.proxy_name);
    msg_put_u32(out, c.proxy_addr);
    msg_put_u16(out, c.proxy_port);
}

void conn_read(parser& p, conn_info& c)
{
    c.mode = msg_get_u32(p);
    c.last = msg_get_u32(p);
    c.tried = msg_get_u32(p);
    c.type = msg_get_u32(p);
    c.server_name = msg_get_string(p);
    c.server_addr = msg_get_u32(p);
    c.server_port = msg_get_u16(p);
    c.proxy_name = msg_get_string(p);
    c.proxy_addr = msg_get_u32(p);
    c.proxy_port = msg_get_u16(p);
}

} // namespace

void shared_state_write(bytes& out, const shared_state& r)
{
    // This copy and the client_id after it are overwritten by later ones when the record is read,
    // but they still hold their places: dropping them here alone would make the reader take the
    // next fields for them.
    msg_put_u8(out, r.create_acc);
    msg_put_u32(out, r.client_id);
    // The member is 32 bits wide and is cut to one byte; both named states, 2 and 17, fit.
    msg_put_u8(out, static_cast<uint8_t>(r.state));
    msg_put_u8(out, r.step_done);
    msg_put_u8(out, r.reconnect);
    msg_put_u32(out, r.client_id);

    conn_write(out, r.conn);

    msg_put_u32(out, r.error);
    msg_put_u32(out, r.error_detail);
    msg_put_u8(out, r.retryable);
    msg_put_u32(out, r.last_server_msg);
    msg_put_u32(out, r.server_code);

    // The copy that the reader keeps, as the client_id before the connection is for that member.
    msg_put_u8(out, r.create_acc);
    msg_put_u8(out, r.session_byte);
    msg_put_u32(out, r.session_number);
    msg_put_string(out, r.session_bytes);
    msg_put_string(out, r.nickname);

    msg_put_u32(out, r.vip4_addr);
    msg_put_u32(out, r.vip4_mask);
    msg_put_u32(out, r.own_ip4);
    msg_put_u32(out, r.fourth_ip4);
    // The address goes out as its 16 bytes, and the reader asks for the same number from its own
    // array.
    msg_put_bytes(out, r.vip6_addr.data(), r.vip6_addr.size());
    msg_put_u8(out, r.addr_byte);
    msg_put_u32(out, r.bits);
    msg_put_u32(out, r.bits_mask);
    msg_put_u32(out, r.bits2);
    msg_put_string(out, r.email);
    msg_put_u8(out, r.account_flag);
    msg_put_u32(out, r.account_number);

    net_state_list_write(out, r.net_states);

    msg_put_u8(out, r.update_state);
    msg_put_u8(out, r.update_result);
    msg_put_string(out, r.update_version);
    msg_put_string(out, r.update_changes);
    msg_put_string(out, r.update_package);
    msg_put_u32(out, r.update_n1);
    msg_put_u32(out, r.update_n2);
    msg_put_u8(out, r.update_auto);
    msg_put_u8(out, r.status);
    msg_put_u8(out, r.ipv6_level);
    msg_put_u8(out, r.ipv6_cfg);
    msg_put_u32(out, r.status_client);
    msg_put_u32(out, r.update_requester);
    // A value of 0x105 arrives as 5, so the two sides can differ in this member after a round
    // trip.
    msg_put_u8(out, static_cast<uint8_t>(r.last_error));
    msg_put_u8(out, static_cast<uint8_t>(r.error_source));
    msg_put_u32(out, r.source_detail);
}

void shared_state_read(parser& p, shared_state& r)
{
    r.create_acc = msg_get_u8(p) != 0;
    r.client_id = msg_get_u32(p);
    r.state = msg_get_u8(p);
    // Flags are compared with 0, so a byte of 2 also reads as true. Members declared as uint8_t,
    // such as session_byte, keep the byte's value.
    r.step_done = msg_get_u8(p) != 0;
    r.reconnect = msg_get_u8(p) != 0;
    r.client_id = msg_get_u32(p);

    conn_read(p, r.conn);

    r.error = msg_get_u32(p);
    r.error_detail = msg_get_u32(p);
    r.retryable = msg_get_u8(p) != 0;
    r.last_server_msg = msg_get_u32(p);
    r.server_code = msg_get_u32(p);

    r.create_acc = msg_get_u8(p) != 0;
    r.session_byte = msg_get_u8(p);
    r.session_number = msg_get_u32(p);
    r.session_bytes = msg_get_string(p);
    r.nickname = msg_get_string(p);

    r.vip4_addr = msg_get_u32(p);
    r.vip4_mask = msg_get_u32(p);
    r.own_ip4 = msg_get_u32(p);
    r.fourth_ip4 = msg_get_u32(p);
    p.read(r.vip6_addr.data(), r.vip6_addr.size());
    r.addr_byte = msg_get_u8(p);
    r.bits = msg_get_u32(p);
    r.bits_mask = msg_get_u32(p);
    r.bits2 = msg_get_u32(p);
    r.email = msg_get_string(p);
    r.account_flag = msg_get_u8(p) != 0;
    r.account_number = msg_get_u32(p);

    // The list must consume exactly what net_state_list_write made, since the updater's fields
    // start right after it.
    net_state_list_read(p, r.net_states);

    r.update_state = msg_get_u8(p);
    r.update_result = msg_get_u8(p);
    r.update_version = msg_get_string(p);
    r.update_changes = msg_get_string(p);
    r.update_package = msg_get_string(p);
    r.update_n1 = msg_get_u32(p);
    r.update_n2 = msg_get_u32(p);
    r.update_auto = msg_get_u8(p) != 0;
    r.status = msg_get_u8(p);
    r.ipv6_level = msg_get_u8(p);
    r.ipv6_cfg = msg_get_u8(p);
    r.status_client = msg_get_u32(p);
    r.update_requester = msg_get_u32(p);
    r.last_error = msg_get_u8(p);
    r.error_source = msg_get_u8(p);
    r.source_detail = msg_get_u32(p);
}
