#pragma once

// The browser login: attaches this client to a user's account by a sign-in
// in the system's web browser. One attempt:
//   1. a listener on 127.0.0.1, port of the system's choice, for the
//      browser's final redirect;
//   2. start-login (state 5) to the web service on WS.HomeSite with the
//      redirect address, a fresh secret and the client's description; the
//      answer names the login page, a token, a success page and a time-out;
//   3. the login page opened in the browser (state 6), the time-out armed;
//   4. the browser comes back to the listener with an authorisation code,
//      exchange-code goes out (state 7) and the browser is sent on to the
//      success page;
//   5. the answer's web session goes as a cookie with GetDeployID (state 8);
//   6. the deploy id and the account's e-mail go to the owner; the state
//      stays 8, so the object is not started again.
// Failures end in 2 (time-out), 3 (a web request failed) or 4 (anything
// else), a cancel in 1; each first ends whatever the attempt holds, so a
// new start in states 0 to 4 begins afresh with a new listener, secret and
// path. All three web requests are HTTPS POSTs; the paths, the cookie's
// name and the session's member are build settings (browser_login_web.h).
//
// Threads: every operation, construction and destruction included, runs on
// the thread of `loop`; in the program that is the worker's loop, and the
// window reaches the login only through the hand-over of
// browser_login_handoff.h. The owner's callbacks come on that thread too;
// they must not delete the login (the hand-over defers deletion to its own
// turn). Deleting the login mid-attempt ends the attempt without a report.

#include "client2/shared/http_get.h"
#include "client2/shared/tcp_srv.h"
#include "client2/ui/web/login_client_info.h"
#include "events/evl.h"
#include "stack/io_pipe.h"

#include <cstdint>
#include <memory>
#include <string>

enum : int {
    BL_idle = 0,           // page state "start"
    BL_canceled = 1,       // "canceled"
    BL_timeout = 2,        // "timeout"
    BL_network_error = 3,  // "network-error"
    BL_internal_error = 4, // "internal-error"
    BL_start_login = 5,    // "in-progress" from here on
    BL_wait_redirect = 6,
    BL_exchange_code = 7,
    BL_get_deploy_id = 8,  // also the state after success
};

// The owner of a login (through the hand-over, the window).
class browser_login_cb {
public:
    virtual ~browser_login_cb() = default;
    // Opens the login page in the system's browser; false when that failed.
    virtual bool on_open_browser(const std::string& url) = 0;
    virtual void on_login_success(const std::string& deploy_id, const std::string& email) = 0;
    // After every change of the state, with the new one.
    virtual void on_state(int state) = 0;
};

class browser_login final : public tcp_srv_cb, public io_pipe_cb, public http_get_cb, public evl_cb {
public:
    browser_login(const login_client_info& info, browser_login_cb* owner, evl& loop = evl_default());
    ~browser_login() override;
    browser_login(const browser_login&) = delete;
    browser_login& operator=(const browser_login&) = delete;

    // Starts an attempt against the web host `home_site` (WS.HomeSite: a
    // host name or address with an optional port). Refused (false, nothing
    // changes) while an attempt is under way or after success: states 5 and
    // up. A listener that cannot be opened, or an unusable host, ends in 4.
    bool start(const std::string& home_site);
    // Ends whatever the attempt holds, then state 1; in any state.
    void cancel();
    // Ends whatever the attempt holds: secrets, listener, browser
    // connection, time-out and web request. The state and the e-mail stay.
    void stop();

    int state() const { return state_; }
    const std::string& email() const { return email_; }

    // The longest time-out the login arms: 24 days, below the 2^31 ms at
    // which the loop's timer takes a due time for one in the past, with a
    // margin for a timer wheel that lags the loop's cached time. A
    // service's longer one is cut to it.
    static constexpr uint32_t longest_timeout_ms = 24u * 24 * 3600 * 1000;
    // What the browser may send before its request line is complete.
    static constexpr size_t request_limit = 8192;
    // The longest answer body the web service may send; its answers are a
    // few hundred bytes, and a longer one ends the attempt in state 4.
    static constexpr size_t answer_limit = 65536;

    void on_accept(int fd) override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    void on_data(const char* data, uint32_t length) override;
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

private:
    bool open_redirect_listener(uint32_t& ip, uint16_t& port);
    void send_start_login(uint32_t ip, uint16_t port);
    void send_exchange_code(const std::string& code);
    void send_get_deploy_id(const std::string& session);
    void post(const char* path, const std::string& body, const std::string& type, const std::string& cookie);
    void parse_start_login_reply();
    void parse_exchange_code_reply();
    void parse_deploy_id_reply();
    void on_redirect_request();
    void set_state(int state);
    // stop(), then `state`.
    void end(int state);

    const login_client_info info_;
    browser_login_cb* const owner_;
    int state_ = BL_idle;
    std::string home_site_;
    std::string secret_;
    std::string path_;
    std::string token_;
    std::string success_url_;
    std::string email_;
    std::unique_ptr<tcp_srv> listener_;
    io_pipe* browser_ = nullptr;
    bool requesting_ = false; // a web request is started and not yet detached
    evl_timer tm_timeout{this};
    // The body of the web service's current answer.
    std::string answer_;
    // What the browser sent while the login waited for it. Kept apart from
    // the answer: the browser's header lines may still arrive while
    // exchange-code's answer is read.
    std::string request_;
};
