// Connection modes and server selection: where the server's address comes
// from (the settings, a list in DNS, a list from a web service), which
// connection types are tried in which order, the name lookups, and the pipe
// stacks of the three connection types.

#include "client2/engine/session/session_conn.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/session/server_session.h"

#include "client2/engine/session/server_list.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/session/tcp_connect.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/suite_v4.h"
#include "clisrv/msg_crypto_v4.h"
#include "platform/socket.h"
#include "stack/io_crypto_pipe.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "common/uue.h"
#include "crypto/random.h"
#include "stack/io_afw_pipe.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obf_pipe.h"
#include "stack/io_openssl_pipe.h"
#include "stack/io_tcp_pipe.h"

namespace {

// Largest server message the control connection takes.
constexpr uint32_t server_msg_max = 512 * 1024;
// What a TLS connection may hold back for a server that reads slowly.
constexpr uint32_t ssl_backlog_max = 4 * 1024 * 1024;

// The order in which select_conn_type() looks for a type that is allowed and not yet tried. The
// last-known type, when there is one, goes ahead of it.
const uint32_t type_order[] = {CONN_native, CONN_ssl, CONN_proxy};

// Moving on after a list step: when nothing at all is left to try, that is
// a retryable failure, so the session waits and starts again instead of
// staying in STATE_resolv with nothing pending.
void connect_next_or_fail(engine_ctx& ctx)
{
    if (ctx.ses.conn().connect_next())
        return;
    ctx.ses.fail_session(ESRC_nothing_to_try, 0, 3, true);
}

// The host of the server: from the settings, or the one picked from a list.
const std::string& server_host(const engine_ctx& ctx, const std::string& selected, const std::string& configured)
{
    // In the static mode the name depends on the type, as callers pass srv_addr for native and
    // ssl_addr for TLS and the proxy. A host picked from a list serves all three.
    return ctx.st.conn.mode == CONM_static ? configured : selected;
}

} // namespace

session_conn::session_conn(engine_ctx& ctx)
    : evl_cb(ctx.loop), ctx(ctx), cfg(ctx.cfg), st(ctx.st),
      web_list_(std::make_unique<web_request>(ctx.loop, this, &ctx.cfg))
{
}

// Lookups are started with this object as their receiver, so they are cancelled before it goes; an
// answer would otherwise reach a destroyed object.
session_conn::~session_conn()
{
    close();
    cancel_lookups();
}

void session_conn::cancel_lookups()
{
    resolv_cancel(this);
    proxy_info_job_cancel(this);
}

// The steps record how far a list source got. For DNS, 1 is the data centre's lookup, 2 the list's
// lookup and 3 a parsed list; the error beside it says why it stopped.
void session_conn::reset_list_steps()
{
    dns_lb_step_ = 0;
    dns_lb_error_ = 0;
    web_lb_step_ = 0;
    web_lb_error_ = 0;
}

// With a list, clearing the host makes connect_next() pick another server. The static mode has no
// other host to go to, so there the connection types become untried again.
void session_conn::forget_server()
{
    switch (st.conn.mode) {
    case CONM_dns_lb:
    case CONM_web_lb:
        selected_host_.clear();
        break;
    case CONM_static:
        st.conn.tried = 0;
        break;
    default:
        ASSERT(!"unknown connection mode");
        break;
    }
}

void session_conn::close()
{
    if (io_) {
        io_pipe* p = io_;
        // io_ is cleared before the pipe is closed, so a call that comes back into close()
        // meanwhile finds nothing left to close.
        io_ = nullptr;
        io_socket_ = -1;
        p->close();
    }
    // The proxy's credentials are needed only while its tunnel is asked for.
    secret_wipe(proxy_target_.auth);
    // The wipe has to come first: clear() only sets the length to zero and may leave the
    // characters in the buffer.
    proxy_target_.auth.clear();
}

// Without a socket this fails the same way as a failed system call, through EBADF. On failure
// control_addr_ keeps its earlier value.
bool session_conn::read_local_address()
{
    uint32_t addr = 0;
    uint16_t port = 0;
    int err = io_socket_ >= 0 ? sk_getsockname(io_socket_, addr, port) : EBADF;
    if (err) {
        log_printf("sys: getsockname() failed, %d\n", err);
        return false;
    }
    control_addr_ = addr;
    log_printf("ses: control connection is bound to %s\n", ip4_to_text(addr).c_str());
    return true;
}

// Puts encryption on top of the running stack: the old top becomes the lower pipe of the new one,
// and opening that with this object makes it the pipe that reports here. A stack must already be
// open.
void session_conn::protect(std::unique_ptr<msg_crypto_v4> mc)
{
    io_ = new crypto_pipe(io_, std::move(mc));
    io_->open(this);
}

void session_conn::stop_answer_timer() { ctx.loop.timer_cancel(answer_timeout_); }

// Armed as each of the three stacks is opened, so the limit covers the connect and all that
// follows until stop_answer_timer() is called.
void session_conn::on_timer(evl_timer&) { ctx.ses.fail_session(ESRC_answer_timeout, 0, 2, true); }

// Moves a native connection to another server without a lookup, since the address is given. The
// new target is set after going offline, and the name is cleared because it belonged to the old
// server.
void session_conn::redirect(uint32_t addr, uint16_t port)
{
    ASSERT(st.conn.type == CONN_native);
    log_printf("ses: redirected to %s:%d\n", ip4_to_text(addr).c_str(), port);
    // Put back after go_offline(), so that a redirect leaves the reconnect setting as it found it.
    bool keep = st.reconnect;
    ctx.ses.go_offline({.keep_tunnels = true, .keep_domains = true});
    st.reconnect = keep;
    st.conn.server_addr = addr;
    st.conn.server_port = port;
    st.conn.server_name.clear();
    open_native_stack();
}

// The same event has two meanings. In STATE_conn it says that the stack is connected, and the
// login starts; in any other state the pipe can take data again, and messages held back are sent.
void session_conn::on_io_ready()
{
    if (st.state == STATE_conn) {
        ctx.ses.login().on_control_connected();
        return;
    }
    ctx.ses.dispatch().flush_held();
}

void session_conn::on_io_read(bytes& data) { ctx.ses.dispatch().on_frame(data); }

void session_conn::on_io_close()
{
    log_printf("ses: io closed\n");
    ctx.ses.fail_session(ESRC_closed, 0, 3, true);
}

void session_conn::on_io_error(const char* text, int32_t code)
{
    log_printf("ses: io error, %s, %d\n", text, code);
    // Made a string so that the contents are compared, not the pointers.
    if (std::string(text) == "proxy::bad_auth") {
        // The last argument is false, unlike in the other failures here: trying again with the
        // same credentials would be refused again.
        ctx.ses.fail_session(ESRC_proxy_auth, 0, 7, false);
        return;
    }
    // The system's error code of a failed connect, read or write tells the
    // user why.
    ctx.ses.fail_session(ESRC_io_error, code > 0 ? static_cast<uint32_t>(code) : 0, 3, true);
}

// DNS is preferred when the settings allow both list sources. Entering a list mode drops the old
// list and its tag, so connect_next() has to ask for a new one.
void session_conn::select_conn_mode()
{
    if (cfg.lb_mask & CONM_dns_lb) {
        st.conn.mode = CONM_dns_lb;
        lb_tag_.clear();
        srv_list_.clear();
        log_printf("ses: select conn mode 'dns lb'\n");
    } else if (cfg.lb_mask & CONM_web_lb) {
        st.conn.mode = CONM_web_lb;
        lb_tag_.clear();
        srv_list_.clear();
        log_printf("ses: select conn mode 'web lb'\n");
    } else {
        st.conn.mode = CONM_static;
        log_printf("ses: select conn mode 's fqdn'\n");
    }
}

// Marks the chosen type as tried, so each call moves on. With all three allowed, none tried and
// TLS the last-known type, the calls give TLS, native, proxy and then false; the second call also
// forgets the last-known type, as it is now tried.
bool session_conn::select_conn_type()
{
    ASSERT(cfg.conn_mask);
    auto take = [this](uint32_t type) {
        st.conn.type = type;
        st.conn.tried |= type;
        native_ = type == CONN_native;
        log_printf("ses: selected %02x connection type\n", type);
    };
    if (st.conn.last) {
        // A type that the settings no longer allow is treated as used up:
        // the user's Conn.Mask decides what may be tried.
        if ((st.conn.tried & st.conn.last) || !(cfg.conn_mask & st.conn.last)) {
            st.conn.last = 0;
            st.save();
        } else {
            log_printf("ses: trying last-known connection type\n");
            take(st.conn.last);
            return true;
        }
    }
    // Takes the first type that the settings allow and that has not been tried for the present
    // host.
    for (uint32_t type : type_order) {
        if ((cfg.conn_mask & type) && !(st.conn.tried & type)) {
            take(type);
            return true;
        }
    }
    log_printf("ses: exhausted all connectivity options (%02x)\n", cfg.conn_mask);
    return false;
}

// Passes over the proxy type when its address or port is not set. The loop ends because
// select_conn_type() has already marked the proxy as tried and does not offer it again.
bool session_conn::check_conn_type()
{
    if (!select_conn_type())
        return false;
    while (st.conn.type == CONN_proxy) {
        if (!cfg.pxy_addr.empty() && cfg.pxy_port)
            break;
        // Only the log text differs: nothing set is a normal configuration, one of the two set is
        // a mistake in it. Both move on to the next type.
        if (cfg.pxy_addr.empty() && !cfg.pxy_port)
            log_printf("ses: proxy is not configured\n");
        else
            log_printf("ses: invalid proxy config, addr %s, port %d\n", cfg.pxy_addr.c_str(), cfg.pxy_port);
        if (!select_conn_type())
            return false;
    }
    return true;
}

// True means that a lookup, a list request or a connection attempt was started, whose outcome
// comes through a callback or fail_session(). False means that this host has no connection type
// left, and the caller decides what follows.
bool session_conn::connect_next()
{
    if (st.conn.mode == CONM_static) {
        if (!check_conn_type())
            return false;
        connect_current();
        return true;
    }
    // Without a mode there is nothing to try; the fallback to the fixed
    // names below then calls this once more, in the static mode, and ends.
    if (!ASSERT(st.conn.mode == CONM_dns_lb || st.conn.mode == CONM_web_lb))
        return false;

    if (selected_host_.empty()) {
        // Picks until an entry has a name. Every pick is erased, so the loop ends even when all
        // names are empty, and no entry is used twice.
        while (!srv_list_.empty()) {
            uint32_t r = 0;
            random_bytes(&r, sizeof r);
            size_t i = server_list_pick(srv_list_, r);
            // An index past the end would make the erase below undefined. The list is not empty
            // here, so the last entry is a valid substitute.
            if (!ASSERT(i < srv_list_.size()))
                i = srv_list_.size() - 1;
            log_printf("ses: selected (%s, %u)\n", srv_list_[i].first.c_str(), srv_list_[i].second);
            selected_host_ = srv_list_[i].first;
            srv_list_.erase(srv_list_.begin() + static_cast<std::ptrdiff_t>(i));
            // What was tried on the previous server says nothing about this one, so every type is
            // open again.
            st.conn.tried = 0;
            if (!selected_host_.empty())
                break;
        }
        if (selected_host_.empty()) {
            // In this mode a tag means that a web list has arrived and is now used up, so the
            // choice of source starts over and may return to DNS. Without a tag the web list has
            // not been received yet and is requested below.
            if (st.conn.mode == CONM_web_lb && !lb_tag_.empty())
                select_conn_mode();
            if (st.conn.mode == CONM_dns_lb)
                resolve_dns_list();
            else if (st.conn.mode == CONM_web_lb)
                request_web_list();
            else
                return connect_next(); // the settings no longer name a list source
            return true;
        }
    }

    if (!check_conn_type()) {
        // Every type was tried on this server. With the host forgotten, the next call picks
        // another entry, or asks for a new list when none is left.
        selected_host_.clear();
        return false;
    }
    connect_current();
    return true;
}

// Goes down one source at a time: from DNS to the web list if the settings allow it, otherwise to
// the fixed names. With both allowed, a failed DNS list leads to the web list, and a failed web
// list to the static mode.
void session_conn::fall_back()
{
    if (st.conn.mode == CONM_dns_lb && (cfg.lb_mask & CONM_web_lb)) {
        st.conn.mode = CONM_web_lb;
        // An empty tag makes connect_next() request the web list instead of choosing the source
        // again.
        lb_tag_.clear();
        srv_list_.clear();
        log_printf("ses: select conn mode 'web lb'\n");
    } else if (st.conn.mode == CONM_dns_lb || st.conn.mode == CONM_web_lb) {
        st.conn.mode = CONM_static;
        log_printf("ses: select conn mode 's fqdn'\n");
        // The fixed names are other hosts, so types tried on a listed server are open again.
        st.conn.tried = 0;
    } else {
        ASSERT(!"fall back from the static mode");
        return;
    }
    connect_next_or_fail(ctx);
}

// The first of two lookups: its answer goes to on_dc_resolved(), which builds the name of the
// second from it. STATE_resolv is set first because both answer handlers insist on it.
void session_conn::resolve_dns_list()
{
    ASSERT(st.conn.mode == CONM_dns_lb);
    ctx.ses.set_state(STATE_resolv, false);
    dns_lb_step_ = 1;
    std::string name = "tarnell-data-center." + cfg.lb_dns_zone;
    resolv_cancel(this);
    log_printf("ses: resolving %s ..\n", name.c_str());
    resolv_start(ctx.loop, RESOLV_addrs, name.c_str(), this);
}

void session_conn::on_dc_resolved(int32_t error, const uint32_t* addrs, uint32_t count)
{
    if (!ASSERT(st.conn.mode == CONM_dns_lb && st.state == STATE_resolv))
        return;
    // The list's name carries the data centre's number, the last octet of
    // its address; an address outside the data-centre network is a wrong
    // answer (a captive portal, a hijacking resolver) and is not used.
    if (error == 0 && count > 0 && (addrs[0] >> 8) == (cfg.lb_dc_net >> 8)) {
        dns_lb_step_ = 2;
        std::string name = "tarnell-list." + std::to_string(addrs[0] & 0xff) + "." + cfg.lb_dns_zone;
        log_printf("ses: resolving %s ..\n", name.c_str());
        resolv_start(ctx.loop, RESOLV_txt, name.c_str(), this);
        return;
    }
    log_printf("ses: resolve dc -> %d %p, fall back\n", error, static_cast<const void*>(addrs));
    // An address outside the network records error 0, as the lookup itself worked; the step, still
    // 1, shows where it stopped.
    dns_lb_error_ = static_cast<uint32_t>(error);
    fall_back();
}

void session_conn::on_list_resolved(int32_t error, const char* text)
{
    if (!ASSERT(st.conn.mode == CONM_dns_lb && st.state == STATE_resolv))
        return;
    // An empty text counts as a failed lookup, even when the error is 0.
    if (error != 0 || !text || !*text) {
        dns_lb_error_ = static_cast<uint32_t>(error);
        log_printf("ses: resolve list -> %d, fall back\n", error);
        fall_back();
        return;
    }
    if (!dns_list_parse(text, lb_tag_, srv_list_, dns_lb_step_, dns_lb_error_)) {
        log_printf("ses: invalid list data, fall back\n");
        fall_back();
        return;
    }
    dns_lb_step_ = 3;
    if (srv_list_.empty()) {
        // Marks a list that could be read but names no server; the web list records 2 for the same
        // case.
        dns_lb_error_ = 1;
        log_printf("ses: no available server, fall back\n");
        fall_back();
        return;
    }
    // selected_host_ is normally empty by now, so this picks the first server from the new list.
    connect_next_or_fail(ctx);
}

void session_conn::request_web_list()
{
    ASSERT(st.conn.mode == CONM_web_lb);
    web_lb_step_ = 1;
    ctx.ses.set_state(STATE_resolv, false);
    std::string url = cfg.lb_web_url;
    // Replaces each $os and goes on searching behind the inserted text, so a platform name that
    // itself held $os could not make the loop endless. With "linux" the search resumes 5
    // characters on.
    for (size_t at = url.find("$os"); at != std::string::npos; at = url.find("$os", at + cfg.platform.size()))
        url.replace(at, 3, cfg.platform);
    log_printf("ses: requesting %s ..\n", url.c_str());
    web_list_->start(url);
}

void session_conn::on_web_request(web_request* req, bool ok, const bytes& body)
{
    // An answer from any other request object is not for the list and is ignored.
    if (req != web_list_.get())
        return;
    if (!ASSERT(st.conn.mode == CONM_web_lb && st.state == STATE_resolv))
        return;
    if (!ok) {
        log_printf("ses: web request failed, fall back\n");
    } else if (!web_list_parse(body, srv_list_, web_lb_step_)) {
        log_printf("ses: invalid list data, fall back\n");
    } else if (!srv_list_.empty()) {
        // The web list has no tag of its own here; any text will do, since connect_next() only
        // tests whether it is empty.
        lb_tag_ = "OK";
        connect_next_or_fail(ctx);
        return;
    } else {
        web_lb_error_ = 2;
        log_printf("ses: no available server, fall back\n");
    }
    // A failed request, an unreadable list and an empty one all end here; only a list with servers
    // returned above.
    fall_back();
}

// Starts an attempt with the type that check_conn_type() chose. The addresses and names of the
// previous attempt are cleared first, so that the state does not show them beside the new one.
void session_conn::connect_current()
{
    // A stack still open would be lost when the new one is stored in io_, so it is closed first.
    if (!ASSERT(!io_))
        ctx.ses.close_io();
    // This attempt takes the place of a retry that was waiting, which would otherwise start
    // another on top of it.
    ctx.ses.cancel_retry();
    st.conn.server_name.clear();
    st.conn.server_addr = 0;
    st.conn.server_port = 0;
    st.conn.proxy_name.clear();
    st.conn.proxy_addr = 0;
    st.conn.proxy_port = 0;
    switch (st.conn.type) {
    case CONN_native:
        connect_native();
        break;
    case CONN_ssl:
        connect_ssl();
        break;
    case CONN_proxy:
        connect_proxy();
        break;
    default:
        ASSERT(!"unknown connection type");
        break;
    }
}

void session_conn::connect_native()
{
    ASSERT(native_);
    ctx.ses.set_state(STATE_resolv, false);
    const std::string& host = server_host(ctx, selected_host_, cfg.srv_addr);
    log_printf("ses: resolving %s ..\n", host.c_str());
    // An earlier lookup must not answer now: on_resolved() cannot tell answers apart and would
    // store the old address for the new attempt.
    resolv_cancel(this);
    resolv_start(ctx.loop, RESOLV_addr, host.c_str(), this);
}

void session_conn::connect_ssl()
{
    ASSERT(st.conn.type == CONN_ssl);
    std::string host = server_host(ctx, selected_host_, cfg.ssl_addr);
    // Shown while the lookup runs; on_resolved() replaces it with the name that the resolver
    // reports.
    st.conn.server_name = host;
    st.conn.server_port = cfg.ssl_port;
    ctx.ses.set_state(STATE_resolv, false);
    log_printf("ses: resolving %s ..\n", host.c_str());
    resolv_cancel(this);
    resolv_start(ctx.loop, RESOLV_addr, host.c_str(), this);
}

// The proxy comes either from discovery, which answers in on_proxy_addr(), or from the settings.
// Both ways then meet in resolve_proxy().
void session_conn::connect_proxy()
{
    ASSERT(st.conn.type == CONN_proxy);
    ctx.ses.set_state(STATE_proxy, false);
    if (cfg.pxy_auto) {
        std::string target = server_host(ctx, selected_host_, cfg.ssl_addr);
        proxy_info_job_cancel(this);
        proxy_info_job_start(ctx.loop, this, target.c_str());
        return;
    }
    st.conn.proxy_name = cfg.pxy_addr;
    st.conn.proxy_port = cfg.pxy_port;
    ctx.ses.set_state(STATE_proxy, true);
    resolve_proxy();
}

void session_conn::on_proxy_addr(const char* host, int32_t port)
{
    // The port is checked before it is narrowed to 16 bits: 70000 would otherwise become 4464.
    if (host && *host && port > 0 && port <= 0xFFFF) {
        st.conn.proxy_name = host;
        st.conn.proxy_port = static_cast<uint16_t>(port);
        ctx.ses.set_state(STATE_proxy, true);
        resolve_proxy();
        return;
    }
    ctx.ses.fail_session(ESRC_no_proxy, 0, 3, true);
}

// Looks up the proxy's name, not the server's. The server's name is later handed to the proxy as
// it is.
void session_conn::resolve_proxy()
{
    ASSERT(st.conn.type == CONN_proxy);
    ctx.ses.set_state(STATE_resolv, false);
    log_printf("ses: resolving %s ..\n", st.conn.proxy_name.c_str());
    resolv_cancel(this);
    resolv_start(ctx.loop, RESOLV_addr, st.conn.proxy_name.c_str(), this);
}

// All three connection types end their lookup here. The type decides whether the address belongs
// to the proxy or the server, and which stack is opened next.
void session_conn::on_resolved(int32_t error, uint32_t addr, const char* name)
{
    if (!ASSERT(st.state == STATE_resolv))
        return;
    // An address of 0 is a failure even when no error is given, as there is nothing to connect to.
    if (error != 0 || addr == 0) {
        ctx.ses.fail_session(ESRC_lookup, static_cast<uint32_t>(error), 3, true);
        return;
    }
    if (st.conn.type == CONN_proxy) {
        st.conn.proxy_addr = addr;
        st.conn.proxy_name = name ? name : "";
    } else {
        st.conn.server_addr = addr;
        st.conn.server_name = name ? name : "";
    }
    ctx.ses.set_state(STATE_resolv, true);
    switch (st.conn.type) {
    case CONN_native:
        st.conn.server_port = cfg.srv_port;
        open_native_stack();
        break;
    case CONN_ssl:
        st.conn.server_port = cfg.ssl_port;
        open_ssl_stack();
        break;
    case CONN_proxy:
        open_proxy_stack();
        break;
    default:
        ASSERT(!"unknown connection type");
        break;
    }
}

void session_conn::open_native_stack()
{
    ctx.ses.set_state(STATE_conn, false);
    log_printf("ses: connecting to %s:%u ..\n", ip4_to_text(st.conn.server_addr).c_str(), st.conn.server_port);
    tcp_pipe* tcp =
        tcp_connect(cfg.bind_addr, cfg.bind_port, st.conn.server_addr, st.conn.server_port, io_socket_, ctx.loop);
    if (!tcp) {
        // The second argument tells which stack could not start: 1 for native, 2 for TLS, 4 for
        // the proxy.
        ctx.ses.fail_session(ESRC_connect, 1, 3, true);
        return;
    }
    io_pipe* lower = afw_pipe_create(tcp);
    if (cfg.obfuscate)
        lower = obf_pipe_create(lower, obf_params{cfg.obf_multiplier, cfg.obf_addend});
    io_ = dgm_pipe_create(lower, server_msg_max, true);
    io_->open(this);
    arm(ctx.loop, answer_timeout_, setting_interval("Conn.Timeout", cfg.conn_timeout));
}

void session_conn::open_ssl_stack()
{
    ctx.ses.set_state(STATE_conn, false);
    log_printf("ses: connecting to %s:%u (ssl) ..\n", ip4_to_text(st.conn.server_addr).c_str(),
        st.conn.server_port);
    tcp_pipe* tcp =
        tcp_connect(cfg.bind_addr, cfg.bind_port, st.conn.server_addr, st.conn.server_port, io_socket_, ctx.loop);
    if (!tcp) {
        ctx.ses.fail_session(ESRC_connect, 2, 3, true);
        return;
    }
    // Set before the stack is opened, so that the login finds it once the connection is ready. No
    // keys are given to it here, unlike in on_traffic_hash().
    ctx.ses.login().set_key_agreement(suite_v4_create());
    // The certificate must name the configured TLS host even when the
    // address came from a server list.
    io_pipe* tls = openssl_pipe_create(buf_pipe_create(tcp, ssl_backlog_max), cfg.ssl_addr);
    io_ = dgm_pipe_create(tls, server_msg_max, true);
    io_->open(this);
    arm(ctx.loop, answer_timeout_, setting_interval("Conn.Timeout", cfg.conn_timeout));
}

void session_conn::open_proxy_stack()
{
    ctx.ses.set_state(STATE_conn, false);
    std::string host = server_host(ctx, selected_host_, cfg.ssl_addr);
    proxy_target_.host = host;
    st.conn.server_name = host;
    proxy_target_.port = cfg.ssl_port;
    st.conn.server_port = cfg.ssl_port;
    // The proxy's port is the one found by discovery, or Conn.PxyPort: a
    // discovered proxy on another port would otherwise never be reached.
    log_printf("ses: connecting to %s:%u via %s:%u ..\n", host.c_str(), cfg.ssl_port,
        ip4_to_text(st.conn.proxy_addr).c_str(), st.conn.proxy_port);
    secret_wipe(proxy_target_.auth);
    proxy_target_.auth.clear();
    // Without a user name auth stays empty, and a password set alone is not used.
    if (!cfg.pxy_user.empty()) {
        std::string cred = cfg.pxy_user + ":" + cfg.pxy_pass;
        proxy_target_.auth = "Basic " + uue_encode(cred);
        // The joined user name and password are a further copy in memory, wiped as soon as they
        // are encoded.
        secret_wipe(cred);
    }
    tcp_pipe* tcp =
        tcp_connect(cfg.bind_addr, cfg.bind_port, st.conn.proxy_addr, st.conn.proxy_port, io_socket_, ctx.loop);
    if (!tcp) {
        ctx.ses.fail_session(ESRC_connect, 4, 3, true);
        return;
    }
    // The pipe is given a pointer to the target, which is therefore a member and is filled in
    // before this line.
    io_pipe* tunnel = new proxy_pipe(tcp, &proxy_target_);
    // This TLS pipe reports its handshake to this object, through the methods at the end of the
    // file.
    io_pipe* own_tls = new ssl_pipe(tunnel, this);
    io_ = dgm_pipe_create(own_tls, server_msg_max, true);
    io_->open(this);
    arm(ctx.loop, answer_timeout_, setting_interval("Conn.Timeout", cfg.conn_timeout));
}

const dh_params* session_conn::get_dh_group()
{
    ASSERT(!"the client is never asked for a group");
    return nullptr;
}

bool session_conn::get_dh_key(const dh_params&, bignum&, bignum&) { return false; }

// Runs the work at once on the calling thread, so it is complete, and finish() has been called,
// before this returns.
void session_conn::run_tasklet(tasklet* t)
{
    t->run();
    t->finish();
}

// Ties the login's key agreement to this TLS connection by keying the suite with its key material.
// The keys are set before the move, after which the local pointer is empty.
void session_conn::on_traffic_hash(const bytes& hash, const bytes& key_material)
{
    auto suite = suite_v4_create();
    suite->set_keys(key_material);
    ctx.ses.login().set_key_agreement(std::move(suite));
    traffic_hash_ = hash;
}
