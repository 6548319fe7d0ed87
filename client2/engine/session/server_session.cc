// The session state machine: going online through the connection manager,
// going offline, session errors and their retries, the control connection's
// pipe callbacks, and the power, address, route and logon events.

#include "client2/engine/session/server_session.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/conn_mgr_dummy.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/session/session_probes.h"
#include "client2/engine/store/session_state.h"
#include "client2/shared/cfg_secret.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "client2/shared/server_msg_types.h"

#include <cstdlib>

namespace {


// The longest reconnect delay before its random half is added: 8 minutes.
constexpr int32_t reconnect_delay_cap = 480000;
constexpr int32_t resume_delay_ms = 1000;
constexpr uint32_t net_change_delay_ms = 5000;

bool connecting(uint32_t state)
{
    return state == STATE_proxy || state == STATE_resolv || state == STATE_conn;
}

} // namespace

server_session::server_session(engine_ctx& ctx)
    : evl_cb(ctx.loop), ctx(ctx), cfg(ctx.cfg), st(ctx.st), pending_(ctx), sockets_(ctx), dispatch_(ctx), networks_(ctx), conn_(ctx), login_(ctx), chat_(ctx)
{
    probes_ = std::make_unique<session_probes>(ctx, *this, login_.key_agreement_slot());
    ctx.tun.set_udp_session(probes_.get());
}

server_session::~server_session()
{
    // Nothing that reports to the session may outlive it.
    ctx.tun.set_udp_session(nullptr);
    probes_.reset();
    close_io();
    conn_.cancel_lookups();
}

void server_session::start()
{
    monitor = ctx.host.netmon_create(loop());
    if (monitor && !monitor->start(this))
        monitor.reset();

    conn_manager = std::make_unique<conn_mgr_dummy>(this, loop());

    log_printf("lge: init_logon_events\n");
    log_printf("lge: init win32 poll logon events\n");
    logon = ctx.host.logon_poller_create(this, [this] { return st.state == STATE_online; }, loop());
}

void server_session::shutdown()
{
    log_printf("lge: closing win32 poll logon events\n");
    logon.reset();
    conn_manager.reset();
}

void server_session::set_state(uint32_t state, bool step_done)
{
    if (state == STATE_online) {
        // A login that succeeds ends what an earlier one's error said: a
        // refusal kept past it would make the window ask for the login
        // password again at every power-on, though the saved one has just
        // worked. `last_error` keeps the code as the record of the last
        // failure; `server_code` is the last reply's result, not an error.
        st.error = 0;
        st.error_detail = 0;
        st.retryable = false;
        st.error_source = 0;
        st.source_detail = 0;
    }
    st.state = state;
    st.step_done = step_done;
    ctx.clients.ipc_set_state();
}

bool server_session::connmgr_go_online(bool reconnect)
{
    log_printf("ses: connmgr_go_online, reconnect %d\n", reconnect ? 1 : 0);
    if (st.state > STATE_delay)
        return false;
    // A login without the account's login password, which the engine does
    // not hold (not kept, or dropped after a refusal), would only send the
    // servers a proof of no password. It waits for the user's as at a
    // start, and the requester learns so from the state record: offline,
    // with the password needed.
    if (login_.login_password_missing()) {
        log_printf("ses: the login password is not kept, the login waits for the user's\n");
        set_state(STATE_offline, true);
        return false;
    }
    st.reconnect = reconnect;
    set_state(STATE_connmgr, false);
    if (conn_manager && conn_manager->request()) {
        set_state(STATE_connmgr, true);
        return true;
    }
    st.error = 12;
    st.retryable = false;
    st.reconnect = false;
    set_state(STATE_nonet, true);
    go_offline();
    if (conn_manager)
        conn_manager->release();
    return false;
}

void server_session::release_conn_mgr()
{
    if (conn_manager)
        conn_manager->release();
}

void server_session::on_conn_state(conn_mgr*, uint32_t state, uint32_t flags)
{
    log_printf("ses: on_conn_state(%s, 0x%X)\n", conn_state_text(state), flags);
    switch (state) {
    case CMS_disconn:
        ASSERT(state != CMS_disconn);
        break;
    case CMS_config_err:
    case CMS_device_off:
    case CMS_canceled:
        on_connmgr_failed(13, flags, false);
        break;
    case CMS_waiting:
        set_state(STATE_connmgr_wait, true);
        break;
    case CMS_suspended:
        break;
    case CMS_connected:
        conn_.select_conn_mode();
        go_online(st.reconnect);
        break;
    case CMS_failed:
        on_connmgr_failed(13, flags, true);
        break;
    default:
        break;
    }
}

void server_session::on_connmgr_failed(uint32_t error, uint32_t detail, bool retryable)
{
    st.error = error;
    st.error_detail = detail;
    st.retryable = retryable;
    if (retryable && (st.reconnect || st.state >= STATE_connmgr_wait)) {
        go_offline({.keep_tunnels = true, .keep_domains = true});
        if (conn_manager)
            conn_manager->release();
        go_online_delayed(static_cast<int32_t>(static_cast<uint32_t>(std::rand()) % (cfg.reconnect_spread + 1)));
        return;
    }
    st.reconnect = false;
    set_state(STATE_nonet, true);
    go_offline();
    if (conn_manager)
        conn_manager->release();
}

void server_session::go_online_delayed(int32_t delay_ms)
{
    ASSERT(st.state == STATE_offline);
    set_state(STATE_delay, false);
    st.reconnect = true;
    arm(loop(), reconnect, static_cast<uint32_t>(delay_ms));
    set_state(STATE_delay, true);
}

void server_session::reconnect_later(int32_t delay_ms)
{
    ASSERT(st.state == STATE_offline);
    set_state(STATE_reconnect, false);
    st.reconnect = true;
    log_printf("ses: reconnect delay: %d sec\n", delay_ms / 1000);
    arm(loop(), reconnect, static_cast<uint32_t>(delay_ms));
    set_state(STATE_reconnect, true);
}

void server_session::go_online(bool reconnect_flag)
{
    conn_.reset_list_steps();
    loop().timer_cancel(reconnect);

    go_offline({.keep_tunnels = true, .keep_domains = true});

    st.reconnect = reconnect_flag;
    log_printf("ses: go_online, reconnect %d\n", reconnect_flag ? 1 : 0);
    if (cfg.conn_mask == 0) {
        ASSERT(!"cfg->conn.mask != 0");
        return;
    }

    conn_.forget_server();

    if (!conn_.connect_next()) {
        // Nothing in the settings can be tried: a retryable failure, so the
        // session waits and tries again rather than sitting offline with
        // nothing pending.
        log_printf("ses: no connection type to try\n");
        fail_session(ESRC_nothing_to_try, 0, 3, true);
    }

    ctx.vpn.enable_vpn_domains();
    while (ctx.adp.task_busy())
        loop().run_once(500);
}

void server_session::close_io()
{
    dispatch_.connection_closed();
    login_.on_connection_closed();
    conn_.close();
    // The sockets the servers directed mean nothing to the next connection.
    sockets_.close_all();
}

void server_session::go_offline(const offline_options& how)
{
    log_printf("ses: go_offline, keep_tunnels %d, keep_domains %d, login_on_relaunch %d, on_shutdown %d, "
               "actual state %d ..\n",
        how.keep_tunnels ? 1 : 0, how.keep_domains ? 1 : 0, how.login_on_relaunch ? 1 : 0, how.on_shutdown ? 1 : 0,
        st.state);

    if (st.state == STATE_online && !how.keep_tunnels) {
        bytes m;
        msg_put_u8(m, msg_logout);
        send_server_msg(m, false);
        log_printf("ses:  logout sent\n");
    }

    // A session that ended in a refusal or an error that is not retried
    // stays in STATE_nonet: that is how the user learns it will not come
    // back by itself, and how the next start knows to try again. A user's
    // logout ends it offline all the same: the user chose to be offline,
    // so the next start stays so, and a client that waits for the logout
    // sees the state it asked for rather than no change at all.
    uint32_t offline = st.state == STATE_nonet && !how.by_user ? STATE_nonet : STATE_offline;
    // The user chose to be offline: the next login is the user's own, with
    // whatever password a prompt then takes.
    if (how.by_user)
        login_.password_unproven();
    set_state(offline, false);

    conn_.cancel_lookups();

    close_io();

    pending_.clear();

    st.reconnect = how.login_on_relaunch;
    cfg.auto_login = how.login_on_relaunch;

    loop().timer_cancel(reconnect);
    conn_.stop_answer_timer();
    loop().timer_cancel(keepalive);
    probes_->stop();

    ctx.clients.ipc_batch_begin();
    if (!how.keep_tunnels) {
        ctx.ros.del_all_networks();
        ASSERT(ctx.ros.peer_count() == 0);
        ctx.tun.clear_links();
    } else {
        ctx.ros.members_offline_keeping_tunnels();
    }
    ctx.clients.ipc_batch_end();

    if (!how.keep_domains) {
        std::vector<std::string> names;
        ctx.vpn.disable_vpn_domains(how.on_shutdown, names);
        while (ctx.adp.task_busy())
            loop().run_once(500);
        if (how.on_shutdown) {
            bool changed = false;
            for (const std::string& name : names) {
                log_printf("vpn: set domain [%s] enabled in config\n", name.c_str());
                auto it = cfg.vpn.find(name);
                if (!ASSERT(it != cfg.vpn.end()))
                    continue;
                it->second.enabled = true;
                changed = true;
            }
            if (changed)
                cfg.save();
        }
    }

    if (!login_.upnp_open() || how.keep_tunnels)
        set_state(offline, true);
    else
        ctx.tun.upnp().upnp_term(&login_, false);
}

void server_session::fail_session(error_source source, uint32_t detail, uint32_t code, bool retryable)
{
    st.error_source = source;
    st.source_detail = detail;
    on_error(code, retryable);
}

void server_session::on_error(uint32_t code, bool retryable)
{
    log_printf("ses: error %d, retryable %s\n", code, retryable ? "yes" : "no");
    if (handling_error) {
        ASSERT(!handling_error);
        log_printf("ses:   ignored (still handling previous error)\n");
        return;
    }
    st.last_error = code;
    handling_error = true;
    st.error = code;
    st.retryable = retryable;

    close_io();

    if (code == 4 && st.server_code == 4) {
        ASSERT(st.conn.type == CONN_native);
        handling_error = false;
        parser* cur_msg = dispatch_.current();
        if (!ASSERT(cur_msg))
            return;
        // A malformed redirect throws from here to the message's dispatch.
        uint32_t addr = msg_get_u32(*cur_msg);
        uint16_t port = msg_get_u16(*cur_msg);
        cur_msg->expect_end();
        conn_.redirect(addr, port);
        return;
    }

    bool retry = retryable;
    if (code == 4) {
        if (st.server_code == 5)
            retry = false;
        else if (st.server_code == 236 || st.server_code == 248)
            retry = true;
    } else if (code == 8 && st.server_code == 248) {
        retry = true;
    }
    st.retryable = retry;

    if (connecting(st.state)) {
        handling_error = false;
        if (conn_.connect_next())
            return;
        handling_error = true;
    }

    if (retry && (st.reconnect || st.state == STATE_online)) {
        bool reselect = st.state == STATE_online || st.conn.mode == CONM_static;
        handling_error = false;
        go_offline({.keep_tunnels = true, .keep_domains = true});
        reconnect_delay = std::min(reconnect_delay * 2, reconnect_delay_cap);
        uint32_t r = 0;
        random_bytes(&r, sizeof r);
        // Between the doubled delay and twice it, so that many clients that
        // lost the same server do not come back in step.
        int64_t extra = static_cast<int64_t>(r) * reconnect_delay / 4294967295LL;
        reconnect_later(static_cast<int32_t>(reconnect_delay + extra));
        if (reselect)
            conn_.select_conn_mode();
        return;
    }

    handling_error = false;
    set_state(STATE_nonet, true);
    go_offline();
    if (conn_manager)
        conn_manager->release();
}

void server_session::power_suspend()
{
    log_printf("ses: power_suspend\n");
    if (st.state == STATE_offline) {
        suspended_online = false;
        return;
    }
    go_offline({.keep_domains = true});
    if (conn_manager)
        conn_manager->release();
    suspended_online = true;
}

void server_session::power_resume()
{
    log_printf("ses: power_resume\n");
    if (!suspended_online)
        return;
    go_offline({.keep_domains = true});
    go_online_delayed(resume_delay_ms);
}

void server_session::on_ip_change()
{
    log_printf("ses: on_ip_change()\n");
    ctx.vpn.for_each_domain([&](vpn_domain& d) {
        if (!d.roaming || !d.gateway)
            return;
        ctx.vpn.gw_update_lan_info(&d);
        ctx.vpn.refresh_domain_peers(&d);
        ctx.clients.ipc_set_domain(&d);
    });
    ctx.vpn.report().send_msg_t21_log_nat();
    postpone_retry();
}

void server_session::on_rt_change()
{
    log_printf("ses: on_rt_change()\n");
    postpone_retry();
}

void server_session::postpone_retry()
{
    // Only a retry that waits has a timer to push back. While the session
    // connects or logs in the timer is not armed, and arming it there would
    // leave it to fire into whatever state the login reached (the engine's
    // own adapter coming up changes the routes during every login).
    if (st.state == STATE_delay || st.state == STATE_reconnect)
        arm(loop(), reconnect, net_change_delay_ms);
}

void server_session::cancel_retry()
{
    loop().timer_cancel(reconnect);
}

void server_session::start_keepalives()
{
    arm(loop(), keepalive, setting_interval("Conn.KaServer", cfg.ka_server));
}

void server_session::poll_logon()
{
    if (logon)
        logon->poll(true);
}

void server_session::stop_keepalives()
{
    loop().timer_cancel(keepalive);
}

bool server_session::connection_timers_armed() const
{
    return reconnect.armed() || conn_.answer_timer_armed() || keepalive.armed();
}

void server_session::on_logon_event(bool logged_on)
{
    bytes m;
    msg_put_u8(m, msg_logon_event);
    msg_put_u8(m, logged_on ? 1 : 0);
    send_server_msg(m, false);
    if (st.state == STATE_online)
        networks_.try_online_networks();
}

void server_session::send_bits()
{
    bytes m;
    msg_put_u8(m, msg_set);
    msg_put_u8(m, 'B');
    msg_put_u32(m, cfg.core_bits);
    send_server_msg(m, false);
    log_printf("ses: send_bits %08x\n", cfg.core_bits);
    bytes info;
    msg_put_u8(info, msg_t2_info);
    msg_put_string(info, cfg.username);
    msg_put_u8(info, 'B');
    send_server_msg(info, false);
}

void server_session::send_status()
{
    bytes m;
    msg_put_u8(m, msg_set);
    msg_put_u8(m, 'D');
    msg_put_string(m, cfg.core_status);
    send_server_msg(m, false);
}

void server_session::on_timer(evl_timer& t)
{
    if (&t == &reconnect) {
        loop().timer_cancel(t);
        if (st.state == STATE_reconnect)
            go_online(true);
        else if (st.state == STATE_delay)
            connmgr_go_online(true);
        else
            ASSERT(st.state == STATE_reconnect || st.state == STATE_delay);
    } else if (&t == &keepalive) {
        ASSERT(st.state >= STATE_disc);
        send_keepalive();
    } else {
        ASSERT(!"unknown session timer");
    }
}

void server_session::send_keepalive()
{
    bytes m;
    msg_put_u8(m, msg_keepalive);
    for (uint32_t c : ctx.tun.ka_counters())
        msg_put_u32(m, c);
    send_server_msg(m, false);
    if (conn_.control_io())
        ctx.tun.ka_reset();
}
