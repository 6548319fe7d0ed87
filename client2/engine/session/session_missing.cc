// The parts of the server session that are not built yet (networks, probes
// and chat): each logs that it is missing and reports failure.

#include "client2/engine/session/server_session.h"

#include "common/log.h"

#define UNBUILT(area, what) log_printf("%s: %s is not built\n", area, what)

void server_session::on_net_info(parser&) { UNBUILT("ses", "msg_net_info"); }
void server_session::on_evicted(parser&) { UNBUILT("ses", "msg_evicted"); }
void server_session::on_msg_sysmsg(parser&) { UNBUILT("ses", "msg_sysmsg"); }
void server_session::on_msg_udp_preq(parser&) { UNBUILT("ses", "msg_udp_preq"); }
void server_session::on_msg_udp_ping(parser&) { UNBUILT("ses", "msg_udp_ping"); }
void server_session::on_msg_t2_netw(parser&) { UNBUILT("ses", "msg_t2_netw"); }
void server_session::on_msg_t5_ereq(parser&) { UNBUILT("ses", "msg_t5_ereq"); }
void server_session::on_msg_t7_status(parser&) { UNBUILT("ses", "msg_t7_status"); }
void server_session::on_msg_tcp_open(parser&) { UNBUILT("ses", "msg_tcp_open"); }
void server_session::on_msg_tcp_connect(parser&) { UNBUILT("ses", "msg_tcp_connect"); }
void server_session::on_msg_tcp_accept(parser&) { UNBUILT("ses", "msg_tcp_accept"); }
void server_session::on_msg_tcp_close(parser&) { UNBUILT("ses", "msg_tcp_close"); }
void server_session::on_msg_t15_ereq(parser&) { UNBUILT("ses", "msg_t15_ereq"); }
void server_session::on_msg_t23_sl_preq(parser&) { UNBUILT("ses", "msg_t23_sl_preq"); }
void server_session::on_msg_t23_msclient(parser&) { UNBUILT("ses", "msg_t23_msclient"); }
void server_session::del_network(network*) { UNBUILT("ses", "deleting networks"); }

bool server_session::im_send_peer(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}

bool server_session::im_send_network(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}
