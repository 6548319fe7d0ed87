// The server session (login, networks, chat and the updater) is not built
// yet; stub_login.cc stands in for the login.

#include "client2/engine/engine.h"
#include "client2/engine/unbuilt.h"

void engine::send_msg_helo() { UNBUILT("ses", "the login"); }
void engine::send_msg_enrl() { UNBUILT("ses", "the login"); }
void engine::send_msg_auth() { UNBUILT("ses", "the login"); }
void engine::setup_udp() { UNBUILT("ses", "the login"); }
void engine::send_host_info() { UNBUILT("ses", "the host report"); }
void engine::on_msg_helo(parser&) { UNBUILT("ses", "msg_helo"); }
void engine::on_msg_auth(parser&) { UNBUILT("ses", "msg_auth"); }
void engine::on_msg_enrl(parser&) { UNBUILT("ses", "msg_enrl"); }
void engine::on_net_info(parser&) { UNBUILT("ses", "msg_net_info"); }
void engine::on_evicted(parser&) { UNBUILT("ses", "msg_evicted"); }
void engine::on_msg_sysmsg(parser&) { UNBUILT("ses", "msg_sysmsg"); }
void engine::on_msg_udp_preq(parser&) { UNBUILT("ses", "msg_udp_preq"); }
void engine::on_msg_udp_ping(parser&) { UNBUILT("ses", "msg_udp_ping"); }
void engine::on_msg_t2_netw(parser&) { UNBUILT("ses", "msg_t2_netw"); }
void engine::on_msg_t5_ereq(parser&) { UNBUILT("ses", "msg_t5_ereq"); }
void engine::on_msg_t7_status(parser&) { UNBUILT("ses", "msg_t7_status"); }
void engine::on_msg_tcp_open(parser&) { UNBUILT("ses", "msg_tcp_open"); }
void engine::on_msg_tcp_connect(parser&) { UNBUILT("ses", "msg_tcp_connect"); }
void engine::on_msg_tcp_accept(parser&) { UNBUILT("ses", "msg_tcp_accept"); }
void engine::on_msg_tcp_close(parser&) { UNBUILT("ses", "msg_tcp_close"); }
void engine::on_msg_t15_ereq(parser&) { UNBUILT("ses", "msg_t15_ereq"); }
void engine::on_msg_t21_cli_deploy(parser&) { UNBUILT("ses", "msg_t21_cli_deploy"); }
void engine::on_msg_t21_set_guid(parser&) { UNBUILT("ses", "msg_t21_set_guid"); }
void engine::on_msg_t23_sl_preq(parser&) { UNBUILT("ses", "msg_t23_sl_preq"); }
void engine::on_msg_t23_msclient(parser&) { UNBUILT("ses", "msg_t23_msclient"); }
void engine::del_network(network*) { UNBUILT("ses", "deleting networks"); }

bool engine::im_send_peer(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}

bool engine::im_send_network(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}

std::unique_ptr<updater> updater_create(updater_cb*, conn_mgr*, evl&)
{
    UNBUILT("upd", "the updater");
    return nullptr;
}
