// The session's UDP socket, set up during the login: the socket of an
// earlier login that links still hold when it has the wanted address and
// port, or a new one bound there (buffers of 1232896 bytes, TTL 128). The
// peer transport reads it and lists it with the engine's UDP sockets; its
// address and port go to the servers in msg_disc.

#include "client2/engine/session/session_login.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/session/session_probes.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"

namespace {

constexpr int udp_buffer_bytes = 1232896;
constexpr int udp_ttl = 128;

std::string addr_text(uint32_t ip, uint16_t port) { return ip4_to_text(ip) + ":" + std::to_string(port); }

} // namespace

void session_login::setup_udp()
{
    ctx.ses.set_state(STATE_udp, false);
    // Probes of the last session go no further; links that still use the
    // old socket keep it open.
    ctx.ses.probes().stop();
    ctx.tun.use_udp_socket(nullptr);

    uint32_t addr = cfg.udp_addr;
    if (!addr)
        addr = cfg.bind_addr;
    if (!addr)
        addr = ctx.ses.conn().control_address();
    uint16_t port = cfg.udp_port;

    if (port) {
        if (udp_sock* s = ctx.tun.find_udp_socket(addr, port)) {
            ctx.tun.use_udp_socket(s);
            log_printf("ses: found suitable udp socket %d for %s:%d\n", s->fd(), ip4_to_text(addr).c_str(), port);
        }
    }
    if (!ctx.tun.current_udp_socket() && !open_udp_sock(addr, port))
        return;
    ctx.ses.probes().open_icmp();

    // With Conn.DisableUpnp a context that an earlier session left is
    // terminated first.
    if (cfg.disable_upnp && upnp_active) {
        // Its end comes back through on_upnp_done(1), which sends msg_disc.
        ctx.tun.upnp_term(this, true);
        return;
    }
    if (!cfg.disable_upnp && start_upnp())
        return; // msg_disc goes out with the mapping's outcome
    log_printf("ses: upnp %d %d %d\n", cfg.disable_upnp ? 0 : 1, upnp_active ? 1 : 0, upnp_result);
    ctx.ses.set_state(STATE_udp, true);
    send_msg_disc();
}

bool session_login::start_upnp()
{
    if (!ctx.tun.open_upnp(cfg.username, ctx.ses.conn().control_address()))
        return false;
    upnp_active = true;
    upnp_result = 0;
    ctx.tun.map_udp_port(ctx.ses.conn().control_address(), [this](int32_t code) {
        upnp_result = code != 0 ? 1 : 0;
        log_printf("ses: upnp %d %d %d (%d)\n", 1, upnp_active ? 1 : 0, upnp_result, code);
        ctx.ses.set_state(STATE_udp, true);
        send_msg_disc();
    });
    return true;
}

bool session_login::open_udp_sock(uint32_t addr, uint16_t port)
{
    int fd = -1;
    if (sk_udp_create(fd) != 0) {
        ctx.ses.fail_session(ESRC_udp_socket, 0, 3, false);
        return false;
    }
    if (int err = sk_bind(fd, addr, port)) {
        log_printf("ses: bind(%s, udp) failed, %d\n", addr_text(addr, port).c_str(), err);
        sk_close(fd);
        ctx.ses.fail_session(ESRC_udp_bind, 0, 9, false);
        return false;
    }
    uint32_t bound_ip = 0;
    uint16_t bound_port = 0;
    if (int err = sk_getsockname(fd, bound_ip, bound_port)) {
        log_printf("ses: getsockname(udp) failed, %d\n", err);
        sk_close(fd);
        ctx.ses.fail_session(ESRC_local_addr, 1, 3, false);
        return false;
    }
    if (int err = sk_force_rcvbuf(fd, udp_buffer_bytes))
        log_printf("ses: setsockopt(rcvbuf, udp) failed, %d\n", err);
    if (int err = sk_force_sndbuf(fd, udp_buffer_bytes))
        log_printf("ses: setsockopt(sndbuf, udp) failed, %d\n", err);
    if (int err = sk_unblock(fd))
        log_printf("ses: sk_unblock() failed, %d\n", err);
    if (int err = sk_set_ttl(fd, udp_ttl))
        log_printf("ses: sk_set_ttl(udp) failed, %d\n", err);
    ctx.tun.open_udp_socket(fd, bound_ip, bound_port);
    log_printf("ses: bound new udp sock %d to %s\n", fd, addr_text(bound_ip, bound_port).c_str());
    return true;
}

void session_login::on_upnp_done(int result)
{
    if (result == 0) {
        upnp_active = false;
        ctx.ses.set_state(st.state == STATE_nonet ? STATE_nonet : STATE_offline, true);
    } else if (result == 1) {
        upnp_active = false;
        log_printf("ses: upnp %d %d %d\n", cfg.disable_upnp ? 0 : 1, 0, upnp_result);
        ctx.ses.set_state(STATE_udp, true);
        send_msg_disc();
    }
}
