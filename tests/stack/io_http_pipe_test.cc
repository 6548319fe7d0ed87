/*
 * Checks how the HTTP client pipe turns a request into bytes on the wire and an answer into body
 * reads with one ending. Nothing is sent until the lower pipe is ready; then the request goes out
 * and the pipe waits for the head. An accepted 2xx head is passed up as ready, the body follows as
 * reads, and a complete body ends in close. A failure ends in an http error carrying the status or
 * a negative code. The test keeps ownership of the lower pipe and deletes it after closing the
 * HTTP pipe.
 */
#include "stack/io_http_pipe.h"

#include "pipe_test_util.h"
#include "stack/http_header.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

// The HTTP pipe over a lower pipe held by the test, so that answers can be
// cut at chosen bytes and faults that no real server produces can be made.
// The downloads' tests run it over real sockets.

namespace {

// The requests are compared as whole strings, so the order of these lines matters as much as their
// text. Host stands before them; authorization, cookie and content lines come after.
const std::string common_headers = "User-Agent: Mozilla/4.0\r\nAccept: text/plain, */*\r\nAccept-Language: en\r\n"
                                   "Accept-Charset: utf-8\r\nAccept-Encoding: identity\r\n";

struct http_fixture {
    fake_pipe* lower = new fake_pipe;
    http_pipe* pipe = nullptr;
    recorder user;

    explicit http_fixture(const std::string& url = "http://h/x", bool post = false, const bytes& body = {},
        const std::string& type = {}, const std::string& cookie = {}, http_redirect_cb* redirect = nullptr)
    {
        pipe = http_pipe_create(lower, url, post, body, type, cookie, nullptr, redirect);
        EXPECT_TRUE(pipe);
    }
    ~http_fixture()
    {
        // The close has to come before the delete, since it calls down into the lower pipe.
        if (pipe)
            pipe->close();
        delete lower;
    }
    // Opens, lets the request go and delivers the answer in pieces.
    void answer(const std::vector<std::string>& pieces, bool then_close)
    {
        pipe->open(&user);
        lower->ready();
        // A piece may end the answer, and the remaining ones are then not delivered. The state is
        // read through pipe, so a test whose handler clears pipe has to do it in the last piece.
        for (const std::string& p : pieces)
            if (pipe->state() != HTTP_closed)
                lower->arrive(p);
        if (then_close)
            lower->cb->on_io_close();
    }
};

TEST(http_pipe, requests_on_the_wire)
{
    // A URL without a path asks for "/". In the POST row the cookie gains a closing semicolon, and
    // Content-Length is 2 for the two bytes of the body.
    struct {
        const char* url;
        bool post;
        const char* body;
        const char* type;
        const char* cookie;
        std::string want;
    } cases[] = {
        {"http://h", false, "", "", "", "GET / HTTP/1.1\r\nHost: h\r\n" + common_headers + "\r\n"},
        {"https://h:8443/v/x?y=1", false, "", "", "",
            "GET /v/x?y=1 HTTP/1.1\r\nHost: h\r\n" + common_headers + "\r\n"},
        // A scheme's letters count in any case.
        {"HTTP://h/P", false, "", "", "", "GET /P HTTP/1.1\r\nHost: h\r\n" + common_headers + "\r\n"},
        {"hTtPs://h/", false, "", "", "", "GET / HTTP/1.1\r\nHost: h\r\n" + common_headers + "\r\n"},
        {"http://user:pw@h/p", false, "", "", "",
            "GET /p HTTP/1.1\r\nHost: h\r\n" + common_headers + "Authorization: Basic dXNlcjpwdw==\r\n\r\n"},
        // An empty password still sends the user name and the colon.
        {"http://user:@h/p", false, "", "", "",
            "GET /p HTTP/1.1\r\nHost: h\r\n" + common_headers + "Authorization: Basic dXNlcjo=\r\n\r\n"},
        {"http://h/api", true, "{}", "application/json", "s=1",
            "POST /api HTTP/1.1\r\nHost: h\r\n" + common_headers +
                "Cookie: s=1;\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}"},
    };
    for (auto& c : cases) {
        http_fixture f(c.url, c.post, c.body, c.type, c.cookie);
        f.pipe->open(&f.user);
        EXPECT_TRUE(f.lower->wire.empty()) << "nothing before the pipe below is ready";
        f.lower->ready();
        EXPECT_EQ(f.lower->wire, c.want) << c.url;
        EXPECT_EQ(f.pipe->state(), HTTP_req_sent);
    }
}

TEST(http_pipe, refuses_urls_it_cannot_send)
{
    // A space would end the target early in the request line, and a line break would begin a
    // header line of its own. Such a URL gives no pipe at all, just like one with a missing or
    // unknown scheme.
    for (const char* url : {"ftp://h/x", "HTTPX://h/", "h/x", "http://h/a b", "http://h/a\r\nX-Evil: 1"}) {
        fake_pipe lower;
        EXPECT_EQ(http_pipe_create(&lower, url, false, {}, {}, {}, nullptr, nullptr), nullptr) << url;
    }
    fake_pipe lower;
    // The cookie is put into a header line as it is, so the rule about line breaks holds for it
    // too.
    EXPECT_EQ(http_pipe_create(&lower, "http://h/", false, {}, {}, "a=1\r\nX: y", nullptr, nullptr), nullptr);
}

TEST(http_pipe, answers_and_their_endings)
{
    const std::string ok5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The 26 letters are 1a in hex, the size announced in the chunked rows.
    const std::string body26 = "abcdefghijklmnopqrstuvwxyz";
    // The negative codes tell the failures apart: -1 no status line or a head without end, -2 a
    // bad status line, -3 no length, -4 chunk data without its CR LF, -5 an unusable chunk size,
    // -6 a body that differs from its length, -7 an end inside a chunk, -8 an end before the head
    // is complete.
    struct {
        const char* name;
        // The size 100000000 is one more than 32 bits can hold; cut to 32 bits it would be 0 and
        // pass for the last chunk. The endless rows add http_max_head filler bytes to a few
        // already received, which takes them past the limit.
        std::vector<std::string> pieces;
        // True ends the connection after the pieces. Rows that expect a close without it show that
        // the pipe finishes by itself once the body is complete.
        bool close;
        // Body bytes reach the user even when the answer then fails: all six of "hello!" are
        // delivered before the -6.
        std::string data;
        // A refused head gives the error alone, with no ready before it. The 404 row also ends the
        // connection afterwards, and that must add no second report.
        std::vector<std::string> reports;
    } cases[] = {
        {"length, body with the head", {ok5 + "hello"}, false, "hello", {"ready", "close"}},
        {"length, body later", {ok5, "hel", "lo"}, false, "hello", {"ready", "close"}},
        {"length, ends early", {ok5 + "hel"}, true, "hel", {"ready", "error:http:-6"}},
        {"length, more than announced", {ok5 + "hello!"}, false, "hello!", {"ready", "error:http:-6"}},
        {"length 0 ends at once", {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"}, false, "",
            {"ready", "close"}},
        {"chunked", {chunked + "1a\r\n" + body26 + "\r\n0\r\n\r\n"}, false, body26, {"ready", "close"}},
        {"chunked, cut after the data", {chunked + "1a\r\n" + body26, "\r\n0\r\n\r\n"}, false, body26,
            {"ready", "close"}},
        {"chunked, size with extension", {chunked + "3;x=y\r\nabc\r\n0\r\n\r\n"}, false, "abc", {"ready", "close"}},
        {"chunked, data not followed by CR LF", {chunked + "3\r\nabcX\r\n"}, false, "abc",
            {"ready", "error:http:-4"}},
        {"chunked, no size", {chunked + "zz\r\n"}, false, "", {"ready", "error:http:-5"}},
        {"chunked, size of the marker", {chunked + "FFFFFFFF\r\n"}, false, "", {"ready", "error:http:-5"}},
        {"chunked, size past 32 bits", {chunked + "100000000\r\n"}, false, "", {"ready", "error:http:-5"}},
        {"chunked, ends inside a chunk", {chunked + "5\r\nab"}, true, "ab", {"ready", "error:http:-7"}},
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, true, "", {"error:http:404"}},
        {"302 without receiver", {"HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\n"}, false, "",
            {"error:http:302"}},
        {"no status line", {"\r\n"}, false, "", {"error:http:-1"}},
        {"bad status line", {"FOO 200 OK\r\n\r\n"}, false, "", {"error:http:-2"}},
        {"2xx without length", {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n"}, false, "", {"error:http:-3"}},
        {"ends before the head", {"HTTP/1.1 200 OK\r\nContent-Le"}, true, "", {"error:http:-8"}},
        {"ends before any answer", {}, true, "", {"error:http:-8"}},
        // Heads and size lines that never end are refused past the limit.
        {"endless head", {"HTTP/1.1 200 OK\r\n", std::string(http_max_head, 'x')}, false, "", {"error:http:-1"}},
        {"endless size line", {chunked + "1", std::string(http_max_head, ' ')}, false, "",
            {"ready", "error:http:-5"}},
    };
    for (auto& c : cases) {
        http_fixture f;
        f.answer(c.pieces, c.close);
        EXPECT_EQ(f.user.data, c.data) << c.name;
        EXPECT_EQ(f.user.reports(), c.reports) << c.name;
    }
}

TEST(http_pipe, a_header_block_one_byte_at_a_time_is_read_once)
{
    // The head is incomplete for all but its last byte, so the pipe is entered many times before
    // it can decide. Ready must still come once, and o and k then arrive as separate reads.
    http_fixture f;
    std::vector<std::string> bytes1;
    for (char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))
        bytes1.push_back(std::string(1, c));
    f.answer(bytes1, false);
    EXPECT_EQ(f.user.data, "ok");
    EXPECT_EQ(f.user.reports(), (std::vector<std::string>{"ready", "close"}));
}

TEST(http_pipe, collects_header_lines_and_hands_a_302_to_its_receiver)
{
    struct receiver : http_redirect_cb {
        std::vector<bytes> seen;
        void on_redirect(const bytes& location) override { seen.push_back(location); }
    } redirect;
    // With a receiver the 302 is no error: the location goes to it, the user hears nothing, and
    // the pipe stays in HTTP_req_sent.
    http_fixture f("http://h/", false, {}, {}, {}, &redirect);
    f.answer({"HTTP/1.1 302 Found\r\nLocation: http://x/next\r\n\r\n"}, false);
    EXPECT_EQ(redirect.seen, std::vector<bytes>{"http://x/next"});
    EXPECT_TRUE(f.user.events.empty());
    EXPECT_EQ(f.pipe->state(), HTTP_req_sent);

    std::vector<bytes> lines;
    // The fixture passes no list for header lines, so this part makes its own pipe. It also has to
    // close and delete in the same order as the fixture.
    fake_pipe* lower = new fake_pipe;
    http_pipe* p = http_pipe_create(lower, "http://h/", false, {}, {}, {}, &lines, nullptr);
    recorder user;
    p->open(&user);
    lower->ready();
    lower->arrive("HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 1\r\n\r\nz");
    // The status line counts as the first line. Lines are stored without their CR LF, and the
    // empty line that ends the head is left out.
    EXPECT_EQ(lines, (std::vector<bytes>{"HTTP/1.1 200 OK", "X-A: 1", "Content-Length: 1"}));
    p->close();
    delete lower;
}

TEST(http_pipe, the_user_may_close_inside_a_read_and_nothing_follows)
{
    http_fixture f;
    f.user.then = [&](const std::string& e) {
        if (e == "read") {
            f.pipe->close();
            f.pipe = nullptr;
        }
    };
    // All chunks come in one arrival, so "cd" and the last chunk are already at hand when the user
    // closes on "ab". The parser has to notice the close before it goes on to them.
    f.answer({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n"}, false);
    EXPECT_EQ(f.user.data, "ab");
    EXPECT_EQ(f.user.reports(), std::vector<std::string>{"ready"});
    EXPECT_EQ(f.lower->closes, 1);
    EXPECT_EQ(http_pipe_gauge.current.load(), 0);
}

TEST(http_pipe, pause_outside_the_body_only_asserts_and_errors_are_reported_once)
{
    log_capture logs;
    http_fixture f;
    f.pipe->open(&f.user);
    f.lower->ready();
    // The request is out but no head has come, so the state is HTTP_req_sent and the pause is not
    // passed down.
    f.pipe->pause();
    EXPECT_TRUE(logs.contains("assert st == HTTP_ready"));
    EXPECT_EQ(f.lower->pauses, 0);
    f.lower->arrive("HTTP/1.1 500 Oops\r\n\r\n");
    // The 500 has ended the pipe. Data, a close and an error from below follow, and none of them
    // may reach the user.
    f.lower->arrive("more");
    f.lower->cb->on_io_close();
    f.lower->cb->on_io_error("recv", 104);
    EXPECT_EQ(f.user.reports(), std::vector<std::string>{"error:http:500"});
}

} // namespace
