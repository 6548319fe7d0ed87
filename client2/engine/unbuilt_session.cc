// The session with the servers (state machine, server selection, server
// messages and the answers to waiting requests) is not built yet: going
// online fails, so the session stays offline.

#include "client2/engine/engine.h"
#include "client2/engine/unbuilt.h"

// Logs one line per call through UNBUILT, tagged "ses" or "ipc", and returns without reading its
// arguments or changing engine state. Only connmgr_go_online returns a value: its false tells the
// caller that no connection attempt began. The void methods signal nothing beyond the log line, so
// a caller cannot tell from the call that its event had no effect.
bool engine::connmgr_go_online(bool)
{
    UNBUILT("ses", "the session with the servers");
    return false;
}

void engine::go_online(bool) { UNBUILT("ses", "going online"); }
void engine::go_offline(bool, bool, bool, bool) { UNBUILT("ses", "going offline"); }
void engine::on_error(uint32_t, bool) { UNBUILT("ses", "session error handling"); }
void engine::on_conn_state(conn_mgr*, uint32_t, uint32_t) { UNBUILT("ses", "connection-manager handling"); }
void engine::send_server_msg(const bytes&, bool) { UNBUILT("ses", "the server connection"); }
void engine::send_bits() { UNBUILT("ses", "the server connection"); }
void engine::ipc_reply_pending() { UNBUILT("ipc", "answering waiting requests"); }
void engine::on_io_ready() { UNBUILT("ses", "the server connection"); }
// The buffer arrives by non-const reference and is left as it was; nothing is consumed from it.
void engine::on_io_read(bytes&) { UNBUILT("ses", "the server connection"); }
void engine::on_io_close() { UNBUILT("ses", "the server connection"); }
void engine::on_io_error(const char*, int32_t) { UNBUILT("ses", "the server connection"); }
void engine::power_suspend() { UNBUILT("ses", "power handling"); }
void engine::power_resume() { UNBUILT("ses", "power handling"); }
void engine::on_ip_change() { UNBUILT("ses", "address-change handling"); }
void engine::on_rt_change() { UNBUILT("ses", "route-change handling"); }
void engine::on_logon_event(bool) { UNBUILT("ses", "logon-event handling"); }
// Both results of upnp_term_cb, 0 and 1, end in the same log line.
void engine::on_upnp_done(int) { UNBUILT("ses", "port-mapping handling"); }
void engine::on_web_request(web_request*, bool, const bytes&) { UNBUILT("ses", "the web server list"); }
void engine::try_online_networks() { UNBUILT("ses", "taking networks online"); }
