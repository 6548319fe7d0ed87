// The parts of the server session that are not built yet (system messages
// and server-directed sockets): each logs that it is missing.

#include "client2/engine/session/server_session.h"

#include "common/log.h"

#define UNBUILT(area, what) log_printf("%s: %s is not built\n", area, what)

void server_session::on_msg_sysmsg(parser&) { UNBUILT("ses", "msg_sysmsg"); }
void server_session::on_msg_tcp_open(parser&) { UNBUILT("ses", "msg_tcp_open"); }
void server_session::on_msg_tcp_connect(parser&) { UNBUILT("ses", "msg_tcp_connect"); }
void server_session::on_msg_tcp_accept(parser&) { UNBUILT("ses", "msg_tcp_accept"); }
void server_session::on_msg_tcp_close(parser&) { UNBUILT("ses", "msg_tcp_close"); }
void server_session::on_msg_t15_ereq(parser&) { UNBUILT("ses", "msg_t15_ereq"); }
