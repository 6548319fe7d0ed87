/*
 * Runs downloads against servers on the loopback address and checks what the callback object
 * hears: the bytes, one end, or an error made of a text and a number. A test sets up its server,
 * and the fixture's fetch starts the download, turns the event loop until the owner has heard an
 * end, then cancels. The owner folds its result into one text such as "done" or "http:404", so a
 * table of cases can compare strings. The gauges of downloads and pipes are shared by the process;
 * teardown waits for downloads and lookups before it expects them at zero.
 */
#include "client2/shared/http_get.h"

#include "client2/shared/proxy_info.h"
#include "common/uue.h"
#include "events/evl.h"
#include "peers.h"
#include "resolv/resolv.h"
#include "stack/io_http_pipe.h"
#include "stack/io_openssl_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "stack/win32_certstore.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tls_peer.h"
#include "web_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

// Downloads from real servers on 127.0.0.1: openssl s_server -HTTP with
// certificates of the test authority, python3's http.server, a scripted
// responder for chunked and failing answers, and tinyproxy with Basic
// credentials in between.

namespace {

// Records what a download reports. It lives on a test's stack while the download holds its
// address, so http_get_cancel has to come before it goes out of scope.
struct owner : http_get_cb {
    bytes data;
    size_t largest_piece = 0;
    int done = 0;
    std::vector<std::pair<std::string, int32_t>> errors;
    // Called before the first piece is stored, which lets a test act from inside the callback. It
    // may stay empty.
    std::function<void()> on_first_data;

    void on_data(const char* d, uint32_t n) override
    {
        // The data is empty until a piece has been appended, so the hook belongs to the first
        // piece. If the hook cancels the download, that piece is still stored below, since this
        // object belongs to the test.
        if (data.empty() && on_first_data)
            on_first_data();
        data.append(d, n);
        largest_piece = std::max<size_t>(largest_piece, n);
    }
    void on_done() override { done++; }
    void on_error(const char* text, int32_t code) override { errors.emplace_back(text, code); }
    bool finished() const { return done || !errors.empty(); }
    // Joins the end and the errors with commas. A missing page gives "http:404", no report yet
    // gives an empty text, and an error after the end would give "done,http:-6", so comparing with
    // one expected text also catches a report too many.
    std::string outcome() const
    {
        std::string s = done ? "done" : "";
        for (auto& [t, c] : errors)
            s += (s.empty() ? "" : ",") + t + ":" + std::to_string(c);
        return s;
    }
};

// The seed is fixed, so each run serves the same bytes and a failure can be repeated. Random
// content makes a lost, doubled or swapped piece show in a plain comparison.
bytes random_bytes(size_t n)
{
    std::mt19937 gen(1234);
    bytes b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen());
    return b;
}

class http_get : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        env.isolate(home.path());
    }
    void TearDown() override
    {
        // Everything the downloads made is gone once they are cancelled and
        // the loop has turned.
        turn_until([] { return download_gauge.current.load() == 0 && resolv_outstanding() == 0; });
        // The wait above does not look at the pipe gauges. This extra pass, with no waiting, lets
        // the loop finish what is left before they are read.
        loop.run_once(0);
        EXPECT_EQ(download_gauge.current.load(), 0);
        EXPECT_EQ(http_pipe_gauge.current.load(), 0);
        EXPECT_EQ(openssl_pipe_gauge.current.load(), 0);
        EXPECT_EQ(tcp_pipe_gauge.current.load(), 0);
    }
    // Gives false after 20 seconds, so an event that never comes fails a test instead of hanging
    // it. The condition is tested before the first turn, so one that already holds costs no turn.
    bool turn_until(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.run_once(20);
        }
        return true;
    }
    // Runs one download to its end and cancels it, as owners do.
    void fetch(owner& o, const std::string& url, const http_proxy_settings* proxy = nullptr)
    {
        http_get_start(loop, url, proxy, &o);
        // An EXPECT and not an ASSERT: after a timeout the cancel below must still run, or the
        // download would keep the address of an owner that is about to vanish.
        EXPECT_TRUE(turn_until([&] { return o.finished(); })) << url;
        http_get_cancel(&o);
    }

    // The downloads' own loop, declared first so that it goes last.
    evl loop;
    // Members are destroyed in reverse order, so env goes before the folder that its variables
    // point to, and the loop goes after both.
    temp_dir home;
    env_guard env;
};

TEST_F(http_get, a_mebibyte_over_https_directly_and_through_a_proxy_with_credentials)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    test_cert cert;
    ASSERT_TRUE(ca->issue("localhost", "DNS:localhost", cert));
    temp_dir site;
    bytes body = random_bytes(1 << 20);
    // With -HTTP, s_server sends the file as the complete answer, so the status line and headers
    // have to be in the file.
    temp_dir::write(site.file("big.bin"), http_response_file(body));
    tls_server server(cert, site.path(), {"-HTTP", "-http_server_binmode"});
    ASSERT_TRUE(server.ok());
    std::string url = "https://localhost:" + std::to_string(server.port) + "/big.bin";

    owner direct;
    fetch(direct, url);
    EXPECT_EQ(direct.outcome(), "done");
    EXPECT_TRUE(direct.data == body) << direct.data.size() << " bytes";
    // The body of 1048576 bytes arrives in many pieces, none larger than a single read of the TLS
    // pipe.
    EXPECT_LE(direct.largest_piece, size_t(openssl_pipe::read_size));

    http_proxy proxy({"BasicAuth user password"});
    ASSERT_TRUE(proxy.ok());
    http_proxy_settings via;
    via.host = "127.0.0.1";
    via.port = proxy.port;
    via.user = "user";
    via.password = "password";
    owner proxied;
    fetch(proxied, url, &via);
    EXPECT_EQ(proxied.outcome(), "done");
    EXPECT_TRUE(proxied.data == body) << proxied.data.size() << " bytes";

    // The other settings stay as they were, so the password alone makes the difference. The
    // error's text is compared and its number is left open.
    via.password = "wrong";
    owner refused;
    fetch(refused, url, &via);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].first, "proxy::bad_auth");
    EXPECT_EQ(refused.done, 0);
}

// Two opposite faults: a known authority with the wrong name, then the right name from an
// authority that is not the trusted one. Both are expected to end with the same code.
TEST_F(http_get, certificates_that_do_not_fit_fail_the_download)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    test_cert other_name, untrusted;
    ASSERT_TRUE(ca->issue("other", "DNS:other.test", other_name));
    test_ca stranger("Stranger CA");
    ASSERT_TRUE(stranger.issue("localhost", "DNS:localhost", untrusted));
    temp_dir site;
    temp_dir::write(site.file("f"), http_response_file("secret"));
    for (const test_cert* cert : {&other_name, &untrusted}) {
        tls_server server(*cert, site.path(), {"-HTTP"});
        ASSERT_TRUE(server.ok());
        // Made anew for each certificate, so a line logged for the first cannot satisfy the check
        // of the second.
        log_capture logs;
        owner o;
        fetch(o, "https://localhost:" + std::to_string(server.port) + "/f");
        // Callbacks carry the code as a signed 32-bit number, hence the cast before it is turned
        // into text.
        EXPECT_EQ(o.outcome(), "tls:" + std::to_string(static_cast<int32_t>(CERT_E_CN_NO_MATCH)));
        EXPECT_TRUE(o.data.empty());
        EXPECT_TRUE(logs.contains("ssl: error: CERT_E_CN_NO_MATCH\n"));
    }
}

TEST_F(http_get, plain_http_to_an_address_and_to_a_name)
{
    temp_dir site;
    bytes body = random_bytes(200000);
    temp_dir::write(site.file("f.bin"), body);
    // This server adds its own headers, so the file holds the bare body, unlike the files served
    // by s_server.
    python_http_server web(site.path());
    ASSERT_TRUE(web.ok());

    log_capture logs;
    owner by_ip;
    fetch(by_ip, "http://127.0.0.1:" + std::to_string(web.port) + "/f.bin");
    EXPECT_EQ(by_ip.outcome(), "done");
    EXPECT_TRUE(by_ip.data == body);
    EXPECT_TRUE(logs.contains("resolv: url has ip on it\n"));

    owner by_name, missing;
    fetch(by_name, "http://localhost:" + std::to_string(web.port) + "/f.bin");
    EXPECT_TRUE(by_name.data == body);
    // The name resolves and the server answers, so the error number is the HTTP status itself.
    fetch(missing, "http://localhost:" + std::to_string(web.port) + "/nothing");
    EXPECT_EQ(missing.outcome(), "http:404");
}

// A scheme's letters are read without regard to case: "HTTP://" and
// "HTTPS://", in Update.Url or from a server, were refused as no web
// address at all (url:-2), while proxy discovery took them.
TEST_F(http_get, the_scheme_is_read_in_any_case)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    test_cert cert;
    ASSERT_TRUE(ca->issue("localhost", "DNS:localhost", cert));
    temp_dir site;
    temp_dir::write(site.file("f"), http_response_file("secure"));
    tls_server secure(cert, site.path(), {"-HTTP"});
    ASSERT_TRUE(secure.ok());
    scripted_http_server plain("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain");
    ASSERT_NE(plain.port, 0);
    const std::string at_plain = "127.0.0.1:" + std::to_string(plain.port) + "/f";
    // The secure address uses the name localhost because the certificate lists no address. Both
    // texts leave out the scheme, which each row puts in front.
    const std::string at_secure = "localhost:" + std::to_string(secure.port) + "/f";
    // The last two rows guard the other side: a different scheme, and one that merely begins with
    // HTTP, must still be refused with url:-2.
    struct {
        std::string url;
        const char* outcome;
        const char* data;
    } cases[] = {
        {"HTTP://" + at_plain, "done", "plain"},
        {"Http://" + at_plain, "done", "plain"},
        {"HTTPS://" + at_secure, "done", "secure"},
        {"hTtPs://" + at_secure, "done", "secure"},
        {"FTP://" + at_plain, "url:-2", ""},
        {"HTTPX://" + at_plain, "url:-2", ""},
    };
    for (auto& c : cases) {
        owner o;
        fetch(o, c.url);
        EXPECT_EQ(o.outcome(), c.outcome) << c.url;
        EXPECT_EQ(o.data, c.data) << c.url;
    }
}

TEST_F(http_get, chunked_and_failing_answers_reach_the_owner_once)
{
    // Chunk sizes are hexadecimal: 5 and 6 bytes join to the 11 of "hello world". A body cut short
    // still delivers its 5 of 10 bytes before http:-6, while the body of a 503 is withheld from
    // the owner. A length of 0 ends as done without any data.
    struct {
        const char* reply;
        const char* outcome;
        const char* data;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "done",
            "hello world"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "done", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "http:-6", "short"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n", "http:-5", ""},
        {"HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", "http:503", ""},
        {"HTTP/1.1 200 OK\r\nContent-Len", "http:-8", ""},
    };
    for (auto& c : cases) {
        scripted_http_server server(c.reply);
        ASSERT_NE(server.port, 0);
        owner o;
        fetch(o, "http://127.0.0.1:" + std::to_string(server.port) + "/x");
        EXPECT_EQ(o.outcome(), c.outcome) << c.reply;
        EXPECT_EQ(o.data, c.data) << c.reply;
        // Events that come after the end are not reported.
        for (int i = 0; i < 5; i++)
            loop.run_once(5);
        // The download was cancelled by fetch and the loop has turned five more times, so a late
        // second report would have changed the text by now.
        EXPECT_EQ(o.outcome(), c.outcome) << c.reply;
    }
}

TEST_F(http_get, a_post_carries_its_body_type_and_cookie_and_a_get_neither)
{
    // In the request column a star stands for the headers that the test does not pin. What
    // precedes it must begin the request and what follows must end it, so an extra Cookie or
    // Content-Type after the last header of the GET fails the case.
    struct {
        bool post;
        const char* body;
        const char* type;
        const char* cookie;
        const char* request;
    } cases[] = {
        {true, "{\"a\":1}", "application/json", "",
            "POST /x HTTP/1.1\r\n*Content-Length: 7\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"},
        // The deploy id request: nothing to post, yet both headers go out.
        {true, "", "", "s=abc", "POST /x HTTP/1.1\r\n*Cookie: s=abc;\r\nContent-Length: 0\r\nContent-Type: \r\n\r\n"},
        {false, "", "", "", "GET /x HTTP/1.1\r\n*Accept-Encoding: identity\r\n\r\n"},
    };
    for (auto& c : cases) {
        scripted_http_server server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        ASSERT_NE(server.port, 0);
        owner o;
        // Called directly because fetch has no parameters for the method, body, type and cookie.
        http_get_start(loop, "http://127.0.0.1:" + std::to_string(server.port) + "/x", nullptr, &o, c.post, c.body,
            c.type, c.cookie);
        EXPECT_TRUE(turn_until([&] { return o.finished(); }));
        http_get_cancel(&o);
        EXPECT_EQ(o.outcome(), "done");
        // The request line, then (after the fixed headers) the tail as given.
        std::string want = c.request;
        // For the GET row the star is at index 17, just after the 15 characters of the request
        // line and its line break.
        size_t star = want.find('*');
        std::string got = server.last_request();
        EXPECT_EQ(got.substr(0, star), want.substr(0, star)) << got;
        std::string tail = want.substr(star + 1);
        // The length is tested first: the sizes are unsigned, and a request shorter than the tail
        // would make the subtraction wrap.
        EXPECT_TRUE(got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
            << got;
        EXPECT_EQ(got.find("Content-Length") != std::string::npos, c.post) << got;
    }
}

TEST_F(http_get, bad_urls_proxies_and_names)
{
    http_proxy_settings none_configured;
    http_proxy_settings discover;
    discover.auto_detect = true;
    // No server is needed, as each row fails before a web server is reached. Ports 0, 70000 and 8x
    // share url:-4. Settings without a host give proxy:-1, while a discovery that finds nothing
    // gives proxy:-2.
    struct {
        const char* url;
        const http_proxy_settings* proxy;
        const char* outcome;
    } cases[] = {
        {"no url", nullptr, "url:-1"},
        {"ftp://h/x", nullptr, "url:-2"},
        {"http://h:0/", nullptr, "url:-4"},
        {"http://h:70000/", nullptr, "url:-4"},
        {"http://h:8x/", nullptr, "url:-4"},
        {"http://h/", &none_configured, "proxy:-1"},
        // The isolated HOME and environment name no proxy.
        {"http://h/", &discover, "proxy:-2"},
        // An empty name fails inside the system's lookup.
        {"http://:80/", nullptr, "resolve:-2"},
    };
    for (auto& c : cases) {
        owner o;
        fetch(o, c.url, c.proxy);
        EXPECT_EQ(o.outcome(), c.outcome) << c.url;
    }
    // The fixture's teardown does not look at this gauge, so the discovery's thread is checked
    // here.
    EXPECT_EQ(proxy_info_job_gauge.current.load(), 0);
}

TEST_F(http_get, an_owner_that_cancels_hears_nothing_more)
{
    temp_dir site;
    temp_dir::write(site.file("f"), random_bytes(500000));
    python_http_server web(site.path());
    ASSERT_TRUE(web.ok());
    std::string url = "http://localhost:" + std::to_string(web.port) + "/f";

    // Before the name lookup answered.
    owner early;
    // The loop does not turn between start and cancel, so no answer of the lookup can have been
    // delivered yet.
    http_get_start(loop, url, nullptr, &early);
    http_get_cancel(&early);
    EXPECT_EQ(download_gauge.current.load(), 1) << "the lookup still holds it";
    ASSERT_TRUE(turn_until([] { return download_gauge.current.load() == 0; }));
    EXPECT_FALSE(early.finished());
    EXPECT_TRUE(early.data.empty());

    // From inside its first piece of data.
    owner mid;
    // The cancel runs inside the download's own callback, so the download has to survive the
    // return from it.
    mid.on_first_data = [&] { http_get_cancel(&mid); };
    http_get_start(loop, url, nullptr, &mid);
    ASSERT_TRUE(turn_until([] { return download_gauge.current.load() == 0; }));
    EXPECT_FALSE(mid.finished());
    // The piece in hand is still appended by the owner, so the data need not be empty, but it must
    // stop short of the whole file.
    EXPECT_LT(mid.data.size(), 500000u);
}

} // namespace
