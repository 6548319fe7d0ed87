// Stands in for the login until it is built: no key agreement, no
// authentication, no UDP set-up. On the new control connection it sends the
// discovery message; its reply moves the session on to the synchronisation
// (session_msg.cc), and a synchronisation reply of 1 takes the
// session online. This is enough for the session, its server messages and
// the demo to run against the test control server; the real login replaces
// this file.

#include "client2/engine/engine.h"

#include "client2/engine/engine_config.h"
#include "client2/engine/engine_state.h"
#include "client2/engine/session/session_state.h"
#include "common/log.h"
#include "client2/shared/server_msg_types.h"

namespace {

constexpr int32_t reconnect_delay_start = 7500;

} // namespace

void server_session::on_control_connected()
{
    log_printf("ses: stub login: no key agreement, no authentication\n");
    send_msg_disc();
}

void server_session::send_msg_disc()
{
    set_state(STATE_disc, false);
    bytes m;
    msg_put_u8(m, msg_disc);
    log_printf("ses: << msg_disc\n");
    send_server_msg(m, true);
    arm(loop(), keepalive, setting_interval("Conn.KaServer", cfg.ka_server));
}

void server_session::send_msg_sync()
{
    // The servers answered over this connection type: where the real login
    // keeps it, once its key agreement passed.
    st.conn.last = st.conn.type;
    set_state(STATE_sync, false);
    sync_sent = true;
    loop().timer_cancel(answer_timeout);
    bytes m;
    msg_put_u8(m, msg_sync);
    log_printf("ses: << msg_sync\n");
    send_server_msg(m, true);
}

void server_session::on_msg_sync(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_sync, %d\n", rc);
    st.server_code = rc;
    if (rc != 1) {
        fail_session(ESRC_sync, rc, 4, false);
        return;
    }
    set_state(STATE_online, true);
    reconnect_delay = reconnect_delay_start;
    try_online_networks();
}
