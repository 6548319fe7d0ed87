/*
 * Runs browser logins from start to success, failure, cancel or time-out and checks the reported
 * states, the log and what the web service saw. The fixture's start() sets the service's faults
 * and creates a login, and finish_attempt() then plays the browser on a raw socket. The login, its
 * downloads and its redirect listener share one loop that advances only while the test turns it,
 * so waits go through turn_until() and blocking calls are kept short. Results are gathered in
 * recording_owner, which has to outlive the login that reports to it.
 */
#include "client2/ui/web/browser_login.h"
#include "client2/ui/web/browser_login_json.h"

#include "client2/shared/http_get.h"
#include "client2/ui/web/login_client_info.h"
#include "client2/ui/settings/win32_config.h"
#include "common/msec.h"
#include "platform/os_version.h"
#include "platform/socket.h"
#include "support/log_capture.h"
#include "support/login_web_service.h"
#include "support/temp_dir.h"

#include "../login_web_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <poll.h>

// One login at a time against the project's own web service on 127.0.0.1
// (HTTPS, a certificate of the test authority) with the tests' browser, a
// python3 fetcher that follows redirects. The login runs on a loop that the
// test thread turns; its clock can be moved on to show the time-out.

namespace {

login_client_info test_info() { return {"de", "2.3.1.0", "Linux 6.1.0-test x86_64", "6.1.0"}; }

// The owner as the window is: it records what the login reports and opens
// the login page with the tests' browser, or only records the address.
struct recording_owner : browser_login_cb {
    bool on_open_browser(const std::string& url) override
    {
        opened.push_back(url);
        // With `start_browser` off the address is just recorded, and the test makes the redirect
        // request itself through connect_to().
        if (start_browser)
            browsers.push_back(std::make_unique<child_process>(test_browser_argv(url)));
        // False tells the login that no browser could be opened, which ends the attempt.
        return open_result;
    }
    void on_login_success(const std::string& id, const std::string& mail) override
    {
        successes++;
        deploy_id = id;
        email = mail;
    }
    void on_state(int state) override { states.push_back(state); }

    // Success has no state of its own: the last state stays BL_get_deploy_id, so `successes` is
    // looked at first. Cancel, time-out and the errors are numbered below BL_start_login, which
    // makes one comparison enough for them.
    bool resting() const { return successes || (!states.empty() && states.back() < BL_start_login); }

    bool start_browser = false;
    bool open_result = true;
    std::vector<std::string> opened;
    std::vector<std::unique_ptr<child_process>> browsers;
    std::vector<int> states;
    int successes = 0;
    std::string deploy_id;
    std::string email;
};

using states = std::vector<int>;

// A raw connection to the redirect listener, as a local process would make.
int connect_to(const std::string& uri, uint16_t& port)
{
    size_t colon = uri.find(':', 7);
    port = uint16_t(std::stoul(uri.substr(colon + 1)));
    int fd = -1;
    if (sk_tcp_create(fd) != 0 || sk_connect(fd, ip4_loopback, port) != 0)
        return -1;
    // The connect may still be under way when sk_connect() returns. Its outcome is read from the
    // socket's error once the socket has become writable.
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 5000);
    return sk_error(fd) == 0 ? fd : -1;
}

// Goes on after partial sends and waits briefly when the socket is full. Another error ends it
// silently, because the login may close the connection before it has read everything; the tests
// judge by the states and the answer instead.
void send_all(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        int err = 0;
        ssize_t n = sk_send(fd, data.data() + off, data.size() - off, err);
        if (n > 0)
            off += size_t(n);
        else if (!sk_would_block(err))
            return;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
}

// What the peer of `fd` sent before it closed; "(open)" while it stays open.
std::string read_to_close(int fd)
{
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The poll does not wait, because the login that has to close the connection runs on this
        // same thread. Callers repeat the call from turn_until(), which turns the loop in between.
        if (poll(&p, 1, 0) <= 0)
            return "(open)";
        char buf[512];
        int err = 0;
        ssize_t n = sk_recv(fd, buf, sizeof buf, err);
        // An orderly close and a receive error both count as the end, and what came before is
        // returned.
        if (n <= 0)
            return got;
        got.append(buf, size_t(n));
    }
}

class browser_login_run : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loop.init()); }
    // Deletes the login, gives the loop one turn without waiting, and then expects the count of
    // running downloads to be zero, so a download that outlives its login fails the test that
    // started it.
    void TearDown() override
    {
        login.reset();
        loop.run_once(0);
        EXPECT_EQ(download_gauge.current.load(), 0);
    }

    bool turn_until(const std::function<bool()>& done)
    {
        // The limit uses the real steady clock and not the loop's, so moving `offset_ms` on does
        // not use it up.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the loop is turned, so one that already holds returns
        // true without running anything.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.run_once(10);
        }
        return true;
    }
    // A new login's attempt against the service (started once per test),
    // with the service's faults replaced by `script`.
    void start(const std::string& script = "{}")
    {
        if (!service) {
            service = std::make_unique<login_web_service>(build_login_names());
            ASSERT_TRUE(service->ok());
        }
        // The faults must be in place before the login sends its first request. The default "{}"
        // also drops what an earlier attempt in the same test had set.
        set_script(script);
        login = std::make_unique<browser_login>(test_info(), &owner, loop);
        ASSERT_TRUE(login->start(service->home_site()));
    }
    // Posts the faults to the service with the program's own download.
    void set_script(const std::string& script)
    {
        // An error sets `done` as well as `failed`, so the wait below ends at once on a failed
        // post instead of running into the time limit.
        struct poster : http_get_cb {
            void on_data(const char*, uint32_t) override {}
            void on_done() override { done = true; }
            void on_error(const char*, int32_t) override { done = failed = true; }
            bool done = false, failed = false;
        } p;
        http_get_start(loop, "https://" + service->home_site() + "/test/script", nullptr, &p, true, script,
                       "application/json");
        ASSERT_TRUE(turn_until([&] { return p.done; }));
        // The download knows `p` by its address, so it is let go of before `p` leaves the scope.
        http_get_cancel(&p);
        ASSERT_FALSE(p.failed);
        std::string line;
        ASSERT_TRUE(service->event("scripted", line));
    }
    // Turns the loop until the service prints a line beginning with `prefix`.
    bool await_event(const std::string& prefix, std::string& line)
    {
        bool seen = false;
        // The service is asked with a short limit each time, since the request it is to print may
        // still need turns of the loop. `seen` keeps the last result, which is why turn_until()'s
        // own is not used.
        turn_until([&] { return (seen = service->event(prefix, line, 5)); });
        return seen;
    }
    // The redirect address that the attempt's start-login carried; the
    // service's line stays in `started`.
    std::string redirect_uri()
    {
        return await_event("start-login", started) ? event_value(started, "redirect_uri") : "";
    }
    // Runs the attempt to its end. The browser's part, once the login page
    // is open, is played on a raw connection: the redirect with `code`.
    void finish_attempt(const std::string& code = "c0de")
    {
        // A faulty start-login answer ends the attempt before a login page is opened, so the wait
        // accepts a resting state too. There is no redirect to play then.
        ASSERT_TRUE(turn_until([&] { return owner.resting() || owner.states.back() == BL_wait_redirect; }));
        if (owner.resting())
            return;
        std::string uri = redirect_uri();
        uint16_t port = 0;
        int fd = connect_to(uri, port);
        ASSERT_GE(fd, 0);
        // The last path segment of the redirect address is the attempt's random path: ".../AB"
        // with the default code becomes "GET /AB?auth_code=c0de HTTP/1.1".
        send_all(fd, "GET /" + uri.substr(uri.rfind('/') + 1) + "?auth_code=" + code +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // EXPECT and not ASSERT, so that the socket is closed even when the attempt does not end.
        EXPECT_TRUE(turn_until([&] { return owner.resting(); }));
        sk_close(fd);
    }

    std::string started;
    int64_t offset_ms = 0;
    // The loop's millisecond clock runs ahead of the real one by `offset_ms`. A test raises it to
    // let timers come due without waiting; the clock in seconds is left alone.
    evl loop{evl_clock{[this] { return msec_now() + offset_ms; }, [] { return int64_t(time(nullptr)); }}};
    recording_owner owner;
    std::unique_ptr<login_web_service> service;
    // Declared last and so destroyed first, before the loop and the owner that it was given by
    // reference and by pointer.
    std::unique_ptr<browser_login> login;
};

} // namespace

TEST(login_client_info, names_the_language_the_version_and_the_running_linux)
{
    win32_config cfg;
    cfg.language = "fr";
    cfg.own_version = {2, 3, 1, 7};
    login_client_info info = login_client_info_make(cfg);
    EXPECT_EQ(info.lang, "fr");
    EXPECT_EQ(info.app_version, "2.3.1.7");
    EXPECT_EQ(info.os_name, os_version_text());
    // The rest of the name depends on the machine the test runs on, so only its beginning is fixed
    // here.
    EXPECT_EQ(info.os_name.rfind("Linux ", 0), 0u) << info.os_name;
    const os_kernel_info& k = os_kernel_get();
    EXPECT_EQ(info.os_version,
              std::to_string(k.major) + "." + std::to_string(k.minor) + "." + std::to_string(k.build));
}

// "%2B" becomes a plus sign, while a bare plus is not turned into a space as form decoding would
// do. Broken escapes such as "%zz" and a cut-off "%4" pass through unchanged.
TEST_F(browser_login_run, codes_are_percent_decoded_with_plus_signs_kept)
{
    struct {
        const char* in_query;
        const char* sent;
    } cases[] = {
        {"a%2Bb+c", "a+b+c"},
        {"%zz%4", "%zz%4"},
    };
    for (auto& c : cases) {
        // Safe to replace in place because the previous round's login was deleted at the end of
        // the loop body. Without this, the old success would make resting() true at once.
        owner = recording_owner();
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(finish_attempt(c.in_query));
        EXPECT_EQ(owner.successes, 1) << service->output();
        std::string line;
        ASSERT_TRUE(service->event("exchange-code", line, 1000));
        EXPECT_EQ(event_value(line, "auth_code"), c.sent);
        login.reset();
    }
}

TEST_F(browser_login_run, answers_not_as_expected_end_the_attempt_and_a_new_start_succeeds)
{
    // Each fault hits the first request of its kind only, so the second
    // attempt against the same service goes through.
    struct answer_case {
        std::string script;
        int state;
        std::string log;
    };
    // The state number in the http log lines tells which request failed: 5 for start-login, 7 for
    // exchange-code, 8 for deploy-id. The time-out must be a whole number that is not negative, so
    // text, -5 and 1.5 are refused, while 0 is valid and has its own test.
    std::vector<answer_case> cases = {
        {R"({"start-login":{"raw":"no json"}})", BL_internal_error, "ble: JSON parse error at offset 1 (code 3), length: 7\n"},
        {R"({"start-login":{"raw":"[1]"}})", BL_internal_error, "ble: JSON parse error at offset 0 (code 0), length: 3\n"},
        {R"({"start-login":{"set":{"login_timeout_secs":null}}})", BL_internal_error,
         "ble: missing or invalid 'login_timeout_secs', members: [login_url,login_token,login_success_url]"},
        {R"({"start-login":{"set":{"login_timeout_secs":"60"}}})", BL_internal_error, "'login_timeout_secs'"},
        {R"({"start-login":{"set":{"login_timeout_secs":-5}}})", BL_internal_error, "'login_timeout_secs'"},
        {R"({"start-login":{"set":{"login_timeout_secs":1.5}}})", BL_internal_error, "'login_timeout_secs'"},
        {R"({"start-login":{"set":{"login_url":""}}})", BL_internal_error, "ble: missing or invalid 'login_url'"},
        {R"({"start-login":{"set":{"login_url":"http://127.0.0.1/login"}}})", BL_internal_error,
         "'login_url', not an https address"},
        {R"({"start-login":{"set":{"login_token":7}}})", BL_internal_error, "'login_token'"},
        {R"({"start-login":{"status":500}})", BL_network_error,
         "ble: on_http_get_error(), state: 5, func: http, err: 500\n"},
        {R"({"exchange-code":{"set":{"email":null}}})", BL_internal_error, "ble: missing or invalid 'email'"},
        {R"({"exchange-code":{"set":{"email":["x"]}}})", BL_internal_error, "ble: missing or invalid 'email'"},
        {R"({"exchange-code":{"status":503}})", BL_network_error, "state: 7, func: http, err: 503"},
        {R"({"deploy-id":{"set":{"GetDeployIDResult":null}}})", BL_internal_error, "'GetDeployIDResult'"},
        {R"({"deploy-id":{"status":404}})", BL_network_error, "state: 8, func: http, err: 404"},
    };
    // An answer nested past the limit, and one longer than the limit (its
    // text would parse), are refused like any other unusable answer.
    const std::string deep =
        R"({"start-login":{"raw":"{\"login_url\":)" + std::string(40, '[') + std::string(40, ']') + R"(}"}})";
    const std::string long_answer =
        R"({"exchange-code":{"raw":"{\"pad\":\")" + std::string(70000, 'x') + R"(\"}"}})";
    // The outer object and 40 arrays make a depth of 41. The logged length is 13 characters up to
    // the colon, 80 brackets and the closing brace: 94.
    cases.push_back({deep, BL_internal_error, "ble: JSON nested deeper than 32 levels, length: 94\n"});
    cases.push_back({long_answer, BL_internal_error,
                     "ble: answer longer than " + std::to_string(browser_login::answer_limit) + " bytes"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 200));
        owner = recording_owner();
        started.clear();
        log_capture logs;
        ASSERT_NO_FATAL_FAILURE(start(c.script));
        ASSERT_NO_FATAL_FAILURE(finish_attempt());
        EXPECT_EQ(owner.states.back(), c.state) << logs.text();
        EXPECT_EQ(owner.successes, 0);
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        // Bad answers come from outside the program, so they have to take the error path and not
        // trip an assertion.
        EXPECT_FALSE(logs.contains("assert")) << logs.text();
        // No answer's value reaches the log.
        if (started.empty()) {
            // finish_attempt() fills `started` only when the login page was reached. For faults in
            // start-login the line is fetched here, since the secret and token to look for in the
            // log come from it.
            ASSERT_TRUE(service->event("start-login", started, 1000));
        }
        for (const char* name : {"secret", "token"})
            EXPECT_FALSE(logs.contains(event_value(started, name))) << name;
        started.clear();

        owner.states.clear();
        // The same login object is started again: a failed attempt leaves nothing behind that
        // blocks the next one.
        ASSERT_TRUE(login->start(service->home_site()));
        ASSERT_NO_FATAL_FAILURE(finish_attempt());
        EXPECT_EQ(owner.states, (states{BL_start_login, BL_wait_redirect, BL_exchange_code, BL_get_deploy_id}))
            << service->output();
        EXPECT_EQ(owner.successes, 1);
        login.reset();
    }
}

TEST(browser_login_json, answers_nested_past_the_limit_are_refused_without_descending)
{
    // Many thousand brackets would run the parser's recursion off the
    // stack; the limit refuses them before parsing.
    struct {
        // The outer brace counts as a level: with 31 arrays inside, the depth is 32 and the text
        // is parsed, with 32 it is 33 and refused.
        std::string text;
        const char* log;
    } cases[] = {
        {std::string(140000, '['), "ble: JSON nested deeper than 32 levels, length: 140000\n"},
        {"{\"a\":" + std::string(140000, '{'), "ble: JSON nested deeper than 32 levels"},
        // Brackets inside strings do not nest; at the limit the answer is
        // parsed and judged by its members.
        {"{\"login_url\":\"" + std::string(100, '[') + "\"}", "ble: missing or invalid 'login_url', not an https"},
        {"{\"x\":" + std::string(31, '[') + std::string(31, ']') + "}", "ble: missing or invalid 'login_url', members: [x]"},
        {"{\"x\":" + std::string(32, '[') + std::string(32, ']') + "}", "ble: JSON nested deeper than 32 levels"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        log_capture logs;
        login_start_reply reply;
        EXPECT_FALSE(login_parse_start_reply(c.text, reply));
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        std::string session, email, id;
        // The other two parsers must refuse the same texts, the shallow ones because the members
        // they need are missing.
        EXPECT_FALSE(login_parse_exchange_reply(c.text, "session", session, email));
        EXPECT_FALSE(login_parse_deploy_reply(c.text, id));
    }
}

TEST_F(browser_login_run, a_success_url_that_would_break_the_header_line_gets_the_browser_no_answer)
{
    owner.start_browser = true;
    // The \r\n is a JSON escape inside a raw string, so it turns into a real line break when the
    // JSON is read. Copied into the Location line of the redirect answer, it would add a header of
    // its own.
    ASSERT_NO_FATAL_FAILURE(start(R"({"start-login":{"set":{"login_success_url":"https://127.0.0.1:1/ok\r\nSet-Cookie: x"}}})"));
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    // The address is no obstacle to opening the login page; the attempt fails once the browser
    // comes back with its code.
    EXPECT_EQ(owner.states, (states{BL_start_login, BL_wait_redirect, BL_internal_error}));
    ASSERT_EQ(owner.browsers.size(), 1u);
    child_process& browser = *owner.browsers[0];
    EXPECT_TRUE(browser.wait_for("no answer from http://127.0.0.1:")) << browser.output();
    EXPECT_EQ(browser.output().find("Set-Cookie"), std::string::npos);
    EXPECT_FALSE(service->saw("exchange-code"));
}

TEST_F(browser_login_run, redirect_requests_without_a_usable_code_get_no_answer)
{
    // The browser's part is played on a raw connection; `*` stands for the
    // attempt's random path.
    struct {
        // In the second row the Referer header carries an auth_code, which must not be taken for
        // the one missing from the request line. In the third, no space follows the value, so it
        // has no end. The overlong rows exceed 8192 bytes with their 9216 filler characters alone,
        // and the first of them has to be refused although its line never ends.
        std::string request;
        const char* log;
    } cases[] = {
        {"GET /0BAD?auth_code=x HTTP/1.1\r\n\r\n", "ble: request path invalid\n"},
        {"GET /*?code=x HTTP/1.1\r\nReferer: http://h/?auth_code=y&\r\n\r\n", "ble: 'auth_code' parameter is missing\n"},
        {"GET /*?auth_code=x\r\n", "ble: 'auth_code' parameter not closed\n"},
        {"GET /*?auth_code=&a=1 HTTP/1.1\r\n\r\n", "ble: 'auth_code' parameter is empty\n"},
        {"GET /*?auth_code=x" + std::string(9 * 1024, 'y'), "ble: browser request line longer than 8192 bytes\n"},
        // Also when its end comes in the same piece.
        {"GET /*?auth_code=x" + std::string(9 * 1024, 'y') + " HTTP/1.1\r\n\r\n",
         "ble: browser request line longer than 8192 bytes\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.log);
        owner.states.clear();
        log_capture logs;
        ASSERT_NO_FATAL_FAILURE(start());
        // Two states mean that the attempt has got to BL_wait_redirect, where the browser's
        // request is expected.
        ASSERT_TRUE(turn_until([&] { return owner.states.size() == 2; }));
        std::string uri = redirect_uri();
        std::string path = uri.substr(uri.rfind('/') + 1);
        uint16_t port = 0;
        int fd = connect_to(uri, port);
        ASSERT_GE(fd, 0);
        std::string request = c.request;
        if (size_t star = request.find('*'); star != std::string::npos)
            request.replace(star, 1, path);
        send_all(fd, request);
        ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
        EXPECT_EQ(owner.states, (states{BL_start_login, BL_wait_redirect, BL_internal_error}));
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        std::string answer;
        // The loop has to go on turning here so that the login can close its side. An empty answer
        // then means closed without a single byte sent.
        ASSERT_TRUE(turn_until([&] { return (answer = read_to_close(fd)) != "(open)"; }));
        EXPECT_EQ(answer, "");
        sk_close(fd);
        EXPECT_FALSE(service->saw("exchange-code"));
        login.reset();
    }
}

TEST_F(browser_login_run, a_redirect_in_pieces_is_answered_and_a_second_connection_is_refused)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(turn_until([&] { return owner.states.size() == 2; }));
    std::string uri = redirect_uri();
    std::string path = uri.substr(uri.rfind('/') + 1);
    // 80 upper-case hex digits, the text of 40 bytes.
    EXPECT_EQ(path.size(), 80u);
    EXPECT_EQ(path.find_first_not_of("0123456789ABCDEF"), std::string::npos) << path;
    uint16_t port = 0;
    int fd = connect_to(uri, port);
    ASSERT_GE(fd, 0);
    // The request is cut inside the parameter's name, so the login has to keep the first piece and
    // search the joined text.
    send_all(fd, "GET /" + path + "?state=1&auth_c");
    // The listener went with the first connection.
    ASSERT_TRUE(turn_until([&] {
        // The probe is repeated with a fresh socket each time, because the listener goes away only
        // once the loop has taken the first connection. Until then a connect may still succeed.
        int other = -1;
        if (sk_tcp_create(other) != 0)
            return false;
        sk_connect(other, ip4_loopback, port);
        pollfd p{other, POLLOUT, 0};
        poll(&p, 1, 1000);
        int err = sk_error(other);
        sk_close(other);
        return err == ECONNREFUSED;
    }));
    send_all(fd, "ode=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    EXPECT_EQ(owner.successes, 1);
    std::string answer;
    ASSERT_TRUE(turn_until([&] { return (answer = read_to_close(fd)) != "(open)"; }));
    EXPECT_EQ(answer, "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + std::to_string(service->port) +
                          "/success\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    sk_close(fd);
    std::string line;
    ASSERT_TRUE(service->event("exchange-code", line, 1000));
    EXPECT_EQ(event_value(line, "auth_code"), "abc");
    // After success the login is done with: the state stays 8.
    EXPECT_FALSE(login->start(service->home_site()));
    EXPECT_EQ(login->state(), BL_get_deploy_id);
    EXPECT_EQ(owner.states.back(), BL_get_deploy_id);
}

TEST_F(browser_login_run, cancel_during_exchange_code_drops_its_answer_and_a_new_start_begins_afresh)
{
    temp_dir dir;
    std::string release = dir.file("release");
    // The service holds back its exchange-code answer until the file `release` exists, which
    // leaves the attempt in BL_exchange_code for as long as the test needs.
    ASSERT_NO_FATAL_FAILURE(start(R"({"exchange-code":{"hold":")" + release + R"("}})"));
    ASSERT_TRUE(turn_until([&] { return owner.states.size() == 2; }));
    std::string uri1 = redirect_uri();
    std::string first = started;
    uint16_t port = 0;
    int fd = connect_to(uri1, port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /" + uri1.substr(uri1.rfind('/') + 1) + "?auth_code=c0de HTTP/1.1\r\n\r\n");
    std::string line;
    ASSERT_TRUE(await_event("exchange-code", line));
    EXPECT_EQ(owner.states.back(), BL_exchange_code);
    login->cancel();
    // cancel() reports the state before it returns; the loop is not turned in between.
    EXPECT_EQ(owner.states.back(), BL_canceled);
    temp_dir::write(release, "");
    // Waiting for this line makes sure that the held answer was really given before the new
    // attempt starts, so a late delivery would show up among the states.
    ASSERT_TRUE(await_event("exchange-code answered", line));
    sk_close(fd);
    // The next report is the new attempt's first: the held answer came to
    // nothing.
    ASSERT_TRUE(login->start(service->home_site()));
    std::string uri2 = redirect_uri();
    // redirect_uri() turns the loop, so the new attempt may already have reported more than its
    // first state. The comparison therefore takes just the first five.
    ASSERT_GE(owner.states.size(), 5u);
    EXPECT_EQ(states(owner.states.begin(), owner.states.begin() + 5),
              (states{BL_start_login, BL_wait_redirect, BL_exchange_code, BL_canceled, BL_start_login}));
    // Secret and path are made anew for each attempt, so a redirect meant for the cancelled one
    // does not fit the next.
    EXPECT_NE(event_value(first, "secret"), event_value(started, "secret"));
    EXPECT_NE(uri1.substr(uri1.rfind('/')), uri2.substr(uri2.rfind('/')));
    // The secret: base64 of 40 bytes.
    EXPECT_EQ(event_value(started, "secret").size(), 56u);
    // The new listener takes the browser: the attempt goes through.
    ASSERT_TRUE(turn_until([&] { return owner.states.back() == BL_wait_redirect; }));
    std::string uri = event_value(started, "redirect_uri");
    fd = connect_to(uri, port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /" + uri.substr(uri.rfind('/') + 1) + "?auth_code=c0de HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    sk_close(fd);
    EXPECT_EQ(owner.successes, 1);
}

TEST_F(browser_login_run, the_time_out_runs_from_the_login_page_and_a_long_one_does_not_wrap)
{
    // Zero seconds expire as soon as the timer starts. That BL_wait_redirect is still reported
    // first shows that the time is counted from the opened page and not from start().
    ASSERT_NO_FATAL_FAILURE(start(R"({"start-login":{"set":{"login_timeout_secs":0}}})"));
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    EXPECT_EQ(owner.states, (states{BL_start_login, BL_wait_redirect, BL_timeout}));
    login.reset();

    // 4294968 s are 4294968000 ms, 704 ms once cut to 32 bits; the largest
    // value wraps to almost nothing as well.
    for (const char* secs : {"4294968", "4294967295"}) {
        SCOPED_TRACE(secs);
        owner.states.clear();
        ASSERT_NO_FATAL_FAILURE(start(std::string(R"({"start-login":{"set":{"login_timeout_secs":)") + secs + "}}}"));
        ASSERT_TRUE(turn_until([&] { return owner.states.size() == 2; }));
        // Ten steps of 2000 ms move the clock on by 20 s, far past the 704 ms of a cut value. The
        // cancel that follows must find the attempt still waiting, so the last state is
        // BL_canceled and not BL_timeout.
        for (int i = 0; i < 10; i++) {
            offset_ms += 2000;
            loop.run_once(0);
        }
        login->cancel();
        EXPECT_EQ(owner.states, (states{BL_start_login, BL_wait_redirect, BL_canceled}));
        login.reset();
    }
}

TEST_F(browser_login_run, an_unusable_web_host_or_browser_ends_in_internal_error)
{
    log_capture logs;
    login = std::make_unique<browser_login>(test_info(), &owner, loop);
    ASSERT_TRUE(login->start("127.0.0.1/x?"));
    // start() returns true even for a host it cannot use: the error arrives as a state, before
    // start() returns and without BL_start_login ahead of it.
    EXPECT_EQ(owner.states, (states{BL_internal_error}));
    EXPECT_TRUE(logs.contains("ble: web host [127.0.0.1/x?] is not a host name\n"));
    login.reset();

    owner.states.clear();
    owner.open_result = false;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    EXPECT_EQ(owner.states, (states{BL_start_login, BL_internal_error}));
    EXPECT_TRUE(logs.contains("ble: on_open_browser() failed, state: 5\n"));
    // A web host that answers nothing.
    owner.states.clear();
    // The login whose browser failed to open is used again. A host that cannot be reached counts
    // as a network error, unlike a malformed one, and comes after BL_start_login because the
    // request was tried.
    ASSERT_TRUE(login->start("127.0.0.1:1"));
    ASSERT_TRUE(turn_until([&] { return owner.resting(); }));
    EXPECT_EQ(owner.states, (states{BL_start_login, BL_network_error}));
}
