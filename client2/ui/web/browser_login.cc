/*
 * Signs a user in through the web browser and ends with a deploy id and an email address for the
 * owner. start() opens a loopback listener and posts the first request, whose reply gives the
 * address the owner opens in a browser. The browser comes back to the listener with a code, which
 * is exchanged for a session, and the session for the deploy id. Each step sets state_, by which
 * on_done() chooses the parser for a reply. Failure, timeout and cancelling go through end(),
 * which calls stop() before the owner hears the final state.
 */
#include "client2/ui/web/browser_login.h"

#include "client2/shared/cfg_secret.h"
#include "client2/ui/web/browser_login_json.h"
#include "client2/ui/web/browser_login_web.h"
#include "client2/ui/model/ui_notify.h"
#include "client2/ui/text/ui_util.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "platform/socket.h"
#include "stack/io_afw_pipe.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_tcp_pipe.h"

#include <cstring>

namespace {

// Random bytes behind the exchange secret and behind the redirect's path.
constexpr size_t secret_bytes = 40;
// The browser's connection writes one short answer; the limit only bounds
// a browser that stops reading.
constexpr uint32_t browser_backlog = 2048;

void wipe(std::string& s)
{
    secret_wipe(s);
    s.clear();
}

// Received bytes as text: up to the first zero byte.
void append_text(std::string& to, const char* data, size_t length)
{
    to.append(data, strnlen(data, length));
}

} // namespace

browser_login::browser_login(const login_client_info& info, browser_login_cb* owner, evl& loop)
    : evl_cb(loop), info_(info), owner_(owner)
{
}

// Releases the attempt without a word to the owner, unlike cancel(), which reports BL_canceled.
browser_login::~browser_login() { stop(); }

// False means only that the current state rules out a new attempt. Once an attempt is taken up the
// result is true even if it fails at once; the owner has then heard of the failure through
// on_state() before this returns.
bool browser_login::start(const std::string& home_site)
{
    if (state_ >= BL_start_login)
        return false;
    if (!ui_web_host_ok(home_site)) {
        log_printf("ble: web host [%s] is not a host name\n", home_site.c_str());
        end(BL_internal_error);
        return true;
    }
    home_site_ = home_site;
    uint32_t ip = 0;
    uint16_t port = 0;
    // The listener comes first because the first request must carry its port.
    if (!open_redirect_listener(ip, port)) {
        end(BL_internal_error);
        return true;
    }
    std::string raw;
    random_string(raw, secret_bytes);
    secret_ = ui_base64_encode(raw);
    random_string(raw, secret_bytes);
    // Hexadecimal keeps the path free of characters such as "/" and "+" that base64 could bring;
    // 40 bytes become 80 digits.
    path_ = ui_hex_encode(raw);
    wipe(raw);
    send_start_login(ip, port);
    return true;
}

void browser_login::cancel() { end(BL_canceled); }

void browser_login::stop()
{
    wipe(secret_);
    wipe(path_);
    wipe(token_);
    wipe(success_url_);
    listener_.reset();
    if (browser_) {
        io_pipe* b = browser_;
        // Cleared before close(), so that a callback from inside it would find no connection here.
        browser_ = nullptr;
        b->close();
    }
    wipe(answer_);
    wipe(request_);
    evl_timer_cancel(tm_timeout);
    if (requesting_) {
        requesting_ = false;
        http_get_cancel(this);
    }
}

void browser_login::set_state(int state)
{
    state_ = state;
    owner_->on_state(state);
}

void browser_login::end(int state)
{
    stop();
    set_state(state);
}

bool browser_login::open_redirect_listener(uint32_t& ip, uint16_t& port)
{
    int fd = -1;
    if (int err = sk_tcp_create(fd)) {
        log_printf("ble: sk_create() failed, %d\n", err);
        return false;
    }
    // Port 0 lets the system pick a free port, which sk_getsockname() reads back for the redirect
    // address. Binding to loopback keeps other machines from connecting.
    if (int err = sk_bind(fd, ip4_loopback, 0)) {
        log_printf("ble: sk_bind(%s:0) failed, %d\n", ip4_to_text(ip4_loopback).c_str(), err);
        sk_close(fd);
        return false;
    }
    if (int err = sk_getsockname(fd, ip, port)) {
        log_printf("ble: sk_getsockname() failed, %d\n", err);
        sk_close(fd);
        return false;
    }
    listener_ = std::make_unique<tcp_srv>(fd, this, loop());
    return listener_->start();
}

void browser_login::post(const char* path, const std::string& body, const std::string& type,
                         const std::string& cookie)
{
    // on_data() appends, so what is left of an earlier reply must go first.
    wipe(answer_);
    requesting_ = true;
    // A request that fails at once reports from inside the start.
    http_get_start(loop(), "https://" + home_site_ + path, nullptr, this, true, body, type, cookie);
}

void browser_login::send_start_login(uint32_t ip, uint16_t port)
{
    // The state is set before post(): a request that fails at once runs end() inside it, and
    // setting the state afterwards would overwrite the final one.
    set_state(BL_start_login);
    std::string redirect_uri = "http://" + ip4_to_text(ip) + ":" + std::to_string(port) + "/" + path_;
    std::string body = login_start_body(redirect_uri, secret_, info_);
    post(browser_login_web_names().start_login_path, body, "application/json", {});
    wipe(body);
}

void browser_login::send_exchange_code(const std::string& code)
{
    set_state(BL_exchange_code);
    std::string body = login_exchange_body(code, secret_, token_);
    post(browser_login_web_names().exchange_code_path, body, "application/json", {});
    wipe(body);
}

void browser_login::send_get_deploy_id(const std::string& session)
{
    set_state(BL_get_deploy_id);
    std::string cookie = std::string(browser_login_web_names().session_cookie) + "=" + session;
    post(browser_login_web_names().deploy_id_path, {}, {}, cookie);
    wipe(cookie);
}

void browser_login::on_data(const char* data, uint32_t length)
{
    if (!requesting_)
        return;
    // answer_ never grows past the limit, so the subtraction cannot wrap below zero.
    if (length > answer_limit - answer_.size()) {
        log_printf("ble: answer longer than %zu bytes, state: %d\n", answer_limit, state_);
        end(BL_internal_error);
        return;
    }
    append_text(answer_, data, length);
}

void browser_login::on_done()
{
    requesting_ = false;
    // The finished request is dropped before a parser runs, because the parser may start the next
    // one with this same object as its callback.
    http_get_cancel(this);
    switch (state_) {
    case BL_start_login:
        parse_start_login_reply();
        break;
    case BL_exchange_code:
        parse_exchange_code_reply();
        break;
    case BL_get_deploy_id:
        parse_deploy_id_reply();
        break;
    default:
        break;
    }
}

void browser_login::on_error(const char* text, int32_t code)
{
    log_printf("ble: on_http_get_error(), state: %d, func: %s, err: %d\n", state_, text, int(code));
    end(BL_network_error);
}

void browser_login::parse_start_login_reply()
{
    login_start_reply reply;
    bool ok = login_parse_start_reply(answer_, reply);
    wipe(answer_);
    if (!ok) {
        end(BL_internal_error);
        return;
    }
    token_ = std::move(reply.login_token);
    success_url_ = std::move(reply.success_url);
    // In 64 bits: the service's seconds times 1000 can pass 32 bits, and a
    // product cut to 32 bits could come out short or zero.
    uint64_t ms = uint64_t(reply.timeout_secs) * 1000;
    // One timer covers the rest of the attempt, the exchange and the deploy id request included,
    // since only stop() cancels it. It is set before the browser opens, and a failure there
    // cancels it through end().
    tm_timeout.interval = uint32_t(std::min<uint64_t>(ms, longest_timeout_ms));
    evl_timer_set(tm_timeout);
    if (!owner_->on_open_browser(reply.login_url)) {
        log_printf("ble: on_open_browser() failed, state: %d\n", state_);
        end(BL_internal_error);
        return;
    }
    set_state(BL_wait_redirect);
}

void browser_login::parse_exchange_code_reply()
{
    std::string session;
    std::string email;
    bool ok = login_parse_exchange_reply(answer_, browser_login_web_names().session_member, session, email);
    wipe(answer_);
    if (!ok) {
        end(BL_internal_error);
        return;
    }
    email_ = std::move(email);
    log_printf("ble: user logged with email: %s\n", email_.c_str());
    // The session is kept in no member: it lives in this local and in the cookie built from it,
    // both wiped once the request is started.
    send_get_deploy_id(session);
    wipe(session);
}

void browser_login::parse_deploy_id_reply()
{
    std::string deploy_id;
    bool ok = login_parse_deploy_reply(answer_, deploy_id);
    wipe(answer_);
    if (!ok) {
        end(BL_internal_error);
        return;
    }
    // stop() leaves email_ alone and deploy_id is a local, so both outlive the clean-up. The state
    // stays BL_get_deploy_id, as success reaches the owner through on_login_success() only.
    stop();
    owner_->on_login_success(deploy_id, email_);
}

void browser_login::on_accept(int fd)
{
    log_printf("ble: on_tcp_client(%d), state: %d\n", fd, state_);
    if (!ASSERT(!browser_)) {
        sk_close(fd);
        return;
    }
    io_pipe* p = tcp_pipe_create(fd, loop());
    p = buf_pipe_create(p, browser_backlog);
    browser_ = afw_pipe_create(p);
    // One connection per attempt: with the listener gone, the system
    // refuses any other. This call is the listener's last act.
    listener_.reset();
    browser_->open(this);
}

void browser_login::on_io_ready() { log_printf("ble: on_io_ready(), state: %d\n", state_); }

void browser_login::on_io_close() { log_printf("ble: on_io_close(), state: %d\n", state_); }

// A closed or failed browser connection does not end the attempt by itself: the requests to the
// service run apart from it, and tm_timeout bounds the wait.
void browser_login::on_io_error(const char* text, int32_t code)
{
    log_printf("ble: on_io_error(), state: %d, func: %s, err: %d\n", state_, text, int(code));
}

void browser_login::on_io_read(bytes& data)
{
    // Once the redirect is read, the rest of the browser's request is of
    // no use.
    if (state_ != BL_start_login && state_ != BL_wait_redirect)
        return;
    append_text(request_, data.data(), data.size());
    size_t eol = request_.find("\r\n");
    // Without a line end the whole buffer counts against the limit; with one, only the line and
    // its two end characters do. A line that passes therefore survives the cut to request_limit
    // below.
    if (eol == std::string::npos ? request_.size() > request_limit : eol + 2 > request_limit) {
        log_printf("ble: browser request line longer than %zu bytes\n", request_limit);
        end(BL_internal_error);
        return;
    }
    // Only the request line matters.
    if (request_.size() > request_limit)
        request_.resize(request_limit);
    on_redirect_request();
}

void browser_login::on_redirect_request()
{
    if (state_ != BL_wait_redirect)
        return;
    // The line may arrive in pieces; each read comes back here until its end is in.
    size_t eol = request_.find("\r\n");
    if (eol == std::string::npos)
        return;
    std::string line = request_.substr(0, eol);
    std::string code;
    bool ok = login_parse_auth_code(line, path_, code);
    wipe(line);
    if (!ok || code.empty()) {
        if (ok)
            log_printf("ble: 'auth_code' parameter is empty\n");
        end(BL_internal_error);
        return;
    }
    // The success address goes into a header line: one that could end the
    // line, or that is no web address, ends the attempt.
    if (!login_location_ok(success_url_)) {
        log_printf("ble: 'login_success_url' cannot be a redirect\n");
        wipe(code);
        end(BL_internal_error);
        return;
    }
    // The exchange starts before the browser is answered, so a request that fails at once sends no
    // redirect to the success page.
    send_exchange_code(code);
    wipe(code);
    // A request that failed at once has ended the attempt already.
    if (state_ != BL_exchange_code || !browser_)
        return;
    bytes answer = "HTTP/1.1 302 Found\r\nLocation: " + success_url_ +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    browser_->write(answer);
}

void browser_login::on_timer(evl_timer& t)
{
    log_printf("ble: on_timer(), state: %d\n", state_);
    if (!ASSERT(&t == &tm_timeout))
        return;
    end(BL_timeout);
}
