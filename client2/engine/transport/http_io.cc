/*
 * Runs one HTTP exchange over a TCP pipe. start() opens the pipe, on_io_ready() writes the
 * request, and on_io_read() collects the response in one buffer and parses it again from the
 * start, so the user gets the whole response so far, not just the new part. The body ends at its
 * Content-Length or, without one, when the connection closes. A reference is held around the
 * user's callbacks, because the user may call close() inside them.
 */
#include "client2/engine/transport/http_io.h"

#include <cassert>
#include <cctype>
#include <cstdio>

#include "common/log.h"
#include "platform/socket.h"
#include "stack/io_tcp_pipe.h"
#include "stack/url_split.h"

namespace {

bool eq_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts for bytes from 0x80
    // up.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool contains_nocase(std::string_view hay, std::string_view needle)
{
    if (needle.size() > hay.size())
        return false;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (eq_nocase(hay.substr(i, needle.size()), needle))
            return true;
    return false;
}

// The result points into `headers`, so parsing the message again invalidates it.
const std::string_view* http_msg::header(std::string_view name) const
{
    const std::string_view* found = nullptr;
    for (auto& h : headers)
        if (eq_nocase(h.first, name))
            found = &h.second;
    return found;
}

bool http_parse_head(http_msg& m)
{
    m.headers.clear();
    std::string_view d = m.data;
    size_t end = d.find("\r\n\r\n");
    if (end == std::string_view::npos || end == 0)
        return false;
    size_t line_end = d.find("\r\n");
    m.status = d.substr(0, line_end);
    size_t pos = line_end + 2;
    // The bound takes in the last header's own line end. In "S\\r\\nA: b\\r\\n\\r\\n" end is 7:
    // the header runs from 3 to 7, pos becomes 9 and the loop stops. Without headers pos already
    // equals end + 2.
    while (pos < end + 2) {
        size_t e = d.find("\r\n", pos);
        if (e == std::string_view::npos)
            return false;
        std::string_view line = d.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            m.headers.emplace_back(line, std::string_view());
        } else {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
                ++v;
            m.headers.emplace_back(line.substr(0, colon), line.substr(v));
        }
        pos = e + 2;
    }
    m.body = d.substr(end + 4);
    return true;
}

bool http_url_parse(std::string_view text, http_url& out)
{
    constexpr std::string_view scheme = "http";
    if (!url_has_scheme(text, scheme))
        return false;
    std::string_view rest = text.substr(scheme.size() + 3);
    size_t slash = rest.find('/');
    std::string_view hostport = rest.substr(0, slash);
    out.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    size_t colon = hostport.find(':');
    out.host = hostport.substr(0, colon);
    out.port = colon == std::string_view::npos ? std::string_view() : hostport.substr(colon + 1);
    return true;
}

std::string str_from_range(const char* begin, const char* end)
{
    if (!begin || !end || begin >= end)
        return {};
    return std::string(begin, end);
}

http_io* http_io::start(uint32_t ip, uint16_t port, std::string_view request, http_cb* user, evl& loop)
{
    int sock;
    if (sk_tcp_create(sock) != 0)
        return nullptr;
    log_printf("tcp: http socket %d\n", sock);
    sk_unblock(sock);
    sk_connect(sock, ip, port); // in progress is the normal outcome
    auto* h = new http_io(user);
    tcp_pipe* pipe = tcp_pipe_create(sock, loop);
    if (!pipe) {
        // pipe_ is still null, so the destructor leaves the socket alone and it is closed here.
        delete h;
        sk_close(sock);
        return nullptr;
    }
    h->pipe_ = pipe;
    h->request_.assign(request.substr(0, request.find('\0')));
    // Opened last, since on_io_ready() needs both pipe_ and request_.
    pipe->open(h);
    return h;
}

void http_io::close(http_io* h)
{
    assert(!h->dead_);
    if (h->dead_)
        return;
    h->dead_ = true;
    h->release();
}

http_io::~http_io()
{
    if (pipe_)
        pipe_->close();
}

// The owner holds the first reference. A callback raises refs_ to 2, close() inside it leaves 1,
// and the callback's own release() then deletes the object, so no member may be touched after
// that.
void http_io::release()
{
    if (--refs_ == 0)
        delete this;
}

void http_io::fail(const char* where)
{
    if (failed_)
        return;
    failed_ = true;
    log_printf("http: on_http_error() from %s\n", where);
    ++refs_;
    user_->on_http_error();
    release();
}

void http_io::on_io_ready()
{
    assert(!dead_);
    if (dead_ || failed_ || request_.empty())
        return;
    ++refs_;
    size_t want = request_.size();
    // The request has to go out in one write; a partial one counts as a failure. Clearing request_
    // keeps later ready events from sending it again.
    int32_t took = pipe_->write(request_);
    if (took >= 0 && static_cast<size_t>(took) == want)
        request_.clear();
    else
        fail("on_io_ready");
    release();
}

void http_io::on_io_read(bytes& data)
{
    assert(!dead_);
    if (dead_ || failed_)
        return;
    if (received_.size() + data.size() > max_response) {
        log_printf("http: response over %zu bytes\n", max_response);
        fail("on_io_read");
        return;
    }
    received_.append(data);
    http_msg m;
    m.data = received_;
    if (!http_parse_head(m))
        return;
    // Settled once, with the first complete head: -1 is undecided, 0 means the body lasts until
    // the close, and a positive value is the length. The header counts only with an HTTP/1.1
    // status line, and a length of 0 or less fails the exchange.
    if (content_length_ < 0) {
        const std::string_view* cl = m.header("Content-Length");
        if (contains_nocase(m.status, "HTTP/1.1") && cl) {
            int n = 0;
            std::string v(*cl);
            if (std::sscanf(v.c_str(), "%d", &n) != 1 || n <= 0) {
                fail("on_io_read");
                return;
            }
            content_length_ = n;
        } else {
            content_length_ = 0;
        }
    }
    bool complete = content_length_ > 0 && m.body.size() >= static_cast<size_t>(content_length_);
    ++refs_;
    user_->on_http_data(m, complete);
    release();
}

void http_io::on_io_close()
{
    assert(!dead_);
    if (dead_ || failed_)
        return;
    http_msg m;
    m.data = received_;
    bool head = http_parse_head(m);
    // Only a body without a length is completed by the close. If the user does not call close() in
    // this callback, on_http_error() still follows through fail().
    if (content_length_ == 0 && head) {
        ++refs_;
        user_->on_http_data(m, true);
        if (dead_) {
            // The user closed it with the final data: no error follows.
            log_printf("http: delete http_io: [%08x]\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
            release();
            return;
        }
        // The owner's reference remains here because dead_ is not set, so the count cannot reach
        // 0.
        --refs_;
    } else if (!head) {
        log_printf("http: parse failed\n");
    }
    log_printf("http: refs at close: [%d]\n", refs_);
    fail("on_io_close");
}

void http_io::on_io_error(const char* text, int32_t code)
{
    assert(!dead_);
    if (dead_ || failed_)
        return;
    log_printf("http: pipe error %s %d\n", text, code);
    fail("on_io_error");
}
