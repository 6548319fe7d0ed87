// The peer transport (peers, tunnels, links, remote tests and port mapping)
// is not built yet.

#include "client2/engine/engine.h"
#include "client2/engine/transport/remote_test.h"
#include "client2/engine/unbuilt.h"

bool engine::peer_has_online_network(peer*)
{
    UNBUILT("tun", "the peer transport");
    return false;
}

void engine::delete_link(tunnel*, size_t) { UNBUILT("tun", "the peer transport"); }
void engine::set_tunnel(tunnel*) { UNBUILT("tun", "the peer transport"); }
void engine::service_tunnel(tunnel*) { UNBUILT("tun", "the peer transport"); }
void engine::tunnel_send(peer*, const bytes&) { UNBUILT("tun", "the peer transport"); }

bool engine::p2p_send(const std::string&, const bytes&, uint8_t, uint8_t)
{
    UNBUILT("tun", "the peer transport");
    return false;
}

void engine::send_nickname(const std::string&) { UNBUILT("ses", "sending the nickname"); }
void engine::on_msg_t2_peer(parser&) { UNBUILT("tun", "msg_t2_peer"); }
void engine::on_msg_t2_info(parser&) { UNBUILT("tun", "msg_t2_info"); }
void engine::on_via_server_msg(parser&) { UNBUILT("tun", "msg_via_server_in"); }
void engine::on_msg_t13_tun(parser&) { UNBUILT("tun", "msg_t13_tun"); }
void engine::on_msg_t15_peer(parser&) { UNBUILT("tun", "msg_t15_peer"); }
void engine::on_msg_t18_peer(parser&) { UNBUILT("tun", "msg_t18_peer"); }
void engine::on_server_link_packet(parser&) { UNBUILT("tun", "msg_srv_pkt"); }
void engine::on_msg_t24_drop_tun(parser&) { UNBUILT("tun", "msg_t24_drop_tun"); }
void engine::on_mobile_vpn_ip_request(parser&) { UNBUILT("tun", "msg_mobile_vpn_ip"); }
void engine::on_mobile_links(parser&) { UNBUILT("tun", "msg_mobile_links"); }
void engine::on_mobile_link_frame(parser&) { UNBUILT("tun", "msg_mobile_pkt"); }
void engine::on_msg_t27_tun_stat(parser&) { UNBUILT("tun", "msg_t27_tun_stat"); }
void engine::on_vpn_filter(parser&) { UNBUILT("tun", "msg_vpn_filter"); }

remote_test_base* test_packet_create(remote_test_cb*, const bytes&)
{
    UNBUILT("tun", "the remote test");
    return nullptr;
}

bool remote_test_start(remote_test_base*)
{
    UNBUILT("tun", "the remote test");
    return false;
}

void upnp_ctx::term(upnp_term_cb*, bool)
{
    // Never opened while the peer transport is missing: nothing to remove.
    log_printf("pnp: term()\n");
}
