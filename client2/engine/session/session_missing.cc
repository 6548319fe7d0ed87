// The parts of the server session that are not built yet (probes and
// chat): each logs that it is missing and reports failure.

#include "client2/engine/session/server_session.h"

#include "common/log.h"

#define UNBUILT(area, what) log_printf("%s: %s is not built\n", area, what)

void server_session::on_msg_udp_preq(parser&) { UNBUILT("ses", "msg_udp_preq"); }
void server_session::on_msg_udp_ping(parser&) { UNBUILT("ses", "msg_udp_ping"); }
void server_session::on_msg_t5_ereq(parser&) { UNBUILT("ses", "msg_t5_ereq"); }
void server_session::on_msg_t23_sl_preq(parser&) { UNBUILT("ses", "msg_t23_sl_preq"); }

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
