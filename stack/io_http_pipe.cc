/*
 * Runs one HTTP exchange as a state machine in `st`. The first ready event from below sends the
 * request; reads then collect in `rx_buf` until `on_header` finds the whole header block and picks
 * the way the body is read. `on_body` counts bytes against `content_len`, or, when that is 0,
 * hands them to `on_chunks`, which takes the chunked coding apart. `complete` and `fail` end the
 * answer and set HTTP_closed before they tell the user, so a later close or error from below is
 * not reported again.
 */
#include "stack/io_http_pipe.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "common/uue.h"
#include "stack/http_header.h"

#include <cstdio>
#include <string_view>

gauge http_pipe_gauge("http_pipe");

namespace {

// A value of `chunk` beside its two others: 0 means a size line is due, this marker means the CR
// LF after a chunk's data is due, and anything else is the number of data bytes still to come.
constexpr uint32_t chunk_crlf_due = 0xFFFFFFFF;

bool has_control(const std::string& s, bool blank_too)
{
    // The bytes are read as unsigned: with a signed char, those from 0x80 up would be negative and
    // pass for control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f || (blank_too && c == ' '))
            return true;
    return false;
}

// Whether the header that decides the body's length (the first of
// Content-Length and Transfer-Encoding) is a Content-Length: a length of 0
// then means an empty body, not the chunked coding.
bool length_header_decides(const std::vector<std::string_view>& lines)
{
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i].size() >= 16 && http_starts_nocase(lines[i], "content-length:"))
            return true;
        if (lines[i].size() >= 18 && http_starts_nocase(lines[i], "transfer-encoding:"))
            return false;
    }
    return false;
}

// The chunk size at the start of a size line (blanks before it skipped,
// extensions after it ignored). False without a digit, or for a size that
// does not fit below the pipe's own marker 0xFFFFFFFF.
bool parse_chunk_size(std::string_view line, uint32_t& size)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < line.size() && hex_value(line[i]) >= 0; i++, digits++) {
        v = v * 16 + static_cast<uint64_t>(hex_value(line[i]));
        // Tested at each digit, so `v` stays far below 64 bits however long the line is. "1A;x"
        // gives 1 * 16 + 10 = 26; "FFFFFFFF" is refused at its eighth digit.
        if (v >= chunk_crlf_due)
            return false;
    }
    if (digits == 0)
        return false;
    size = static_cast<uint32_t>(v);
    return true;
}

} // namespace

http_pipe* http_pipe_create(io_pipe* lower, const std::string& url, bool post, const bytes& body,
    const std::string& content_type, const std::string& cookie, std::vector<bytes>* rx_lines,
    http_redirect_cb* redirect)
{
    url_parts parts;
    if (!url_split(url, parts) || (parts.scheme != "http" && parts.scheme != "https"))
        return nullptr;
    // These strings go into the request as they are, so a CR LF in one of them would start a
    // header line of its own. The checks come before the constructor, which takes `lower` over.
    if (has_control(url, true) || has_control(content_type, false) || has_control(cookie, false))
        return nullptr;
    auto* p = new http_pipe(lower, url);
    p->parts = parts;
    p->post = post;
    p->body = body;
    p->content_type = content_type;
    p->cookie = cookie;
    p->rx_lines = rx_lines;
    p->redirect = redirect;
    return p;
}

http_pipe::http_pipe(io_pipe* lower, const std::string& url) : io_filter_pipe(lower), url(url) {}

http_pipe::~http_pipe()
{
    // HTTP_dead is set in `close` alone, so this catches a last reference given up without a
    // close.
    ASSERT(st == HTTP_dead);
}

bytes http_pipe::request() const
{
    bytes r = post ? "POST " : "GET ";
    r += parts.path.empty() ? "/" : parts.path;
    r += " HTTP/1.1\r\nHost: " + parts.host;
    // "identity" asks for an uncompressed body, since the pipe passes body bytes up without
    // decoding them.
    r += "\r\nUser-Agent: Mozilla/4.0\r\nAccept: text/plain, */*\r\nAccept-Language: en\r\n"
         "Accept-Charset: utf-8\r\nAccept-Encoding: identity\r\n";
    if (!parts.user.empty())
        r += "Authorization: Basic " + uue_encode(parts.user + ":" + parts.password) + "\r\n";
    if (!cookie.empty())
        r += "Cookie: " + cookie + ";\r\n";
    if (post) {
        char len[16];
        snprintf(len, sizeof len, "%d", static_cast<int>(body.size()));
        r += std::string("Content-Length: ") + len + "\r\nContent-Type: " + content_type + "\r\n";
    }
    r += "\r\n";
    r += body;
    return r;
}

void http_pipe::open(io_pipe_cb* _cb)
{
    if (!ASSERT(_cb && st == HTTP_zero) || !io_)
        return;
    cb_ = _cb;
    // Set before the call below, because `on_io_ready` sends the request only in this state and
    // may be called from inside `open`.
    st = HTTP_opened;
    io_->open(this);
}

int32_t http_pipe::write(bytes& data)
{
    if (st != HTTP_ready && st != HTTP_paused)
        return 0;
    // The pipe writes its request itself; its user is not expected to write.
    ASSERT(0);
    return io_ ? io_->write(data) : 0;
}

void http_pipe::close()
{
    // A repeated close finds `io_` null and leaves the state alone; the base class then asserts.
    if (io_)
        st = HTTP_dead;
    io_filter_pipe::close();
}

void http_pipe::pause()
{
    if (!ASSERT(st == HTTP_ready))
        return;
    st = HTTP_paused;
    io_->pause();
}

void http_pipe::resume()
{
    if (!ASSERT(st == HTTP_paused))
        return;
    st = HTTP_ready;
    io_->resume();
}

void http_pipe::on_io_ready()
{
    hold self(this);
    if (st == HTTP_opened) {
        bytes req = request();
        // Moved on before the write, so that a close or error heard inside it is not overwritten
        // afterwards, and a further ready event does not send the request twice.
        st = HTTP_req_sent;
        int32_t n = io_->write(req);
        // The layer below must take the request whole.
        if (static_cast<size_t>(n) < req.size() && st == HTTP_req_sent)
            ASSERT(st != HTTP_req_sent);
        return;
    }
    if (!cb_)
        return;
    // A pipe below that drained a cut write reports ready again while the
    // answer is awaited; that is no fault.
    if (st != HTTP_ready && st != HTTP_req_sent)
        ASSERT(st == HTTP_ready);
    cb_->on_io_ready();
}

void http_pipe::on_io_read(bytes& data)
{
    hold self(this);
    if (st == HTTP_req_sent) {
        rx_buf += data;
        on_header();
    } else if (st == HTTP_ready) {
        on_body(data);
    }
}

void http_pipe::on_io_close()
{
    hold self(this);
    if (st == HTTP_closed || st == HTTP_dead)
        return;
    // An answer that ends before its header block is complete carries no
    // body to judge: it failed.
    if (st == HTTP_opened || st == HTTP_req_sent || st == HTTP_zero) {
        fail(-8);
        return;
    }
    complete();
}

void http_pipe::on_io_error(const char* text, int32_t code)
{
    hold self(this);
    if (st == HTTP_closed || st == HTTP_dead)
        return;
    st = HTTP_closed;
    if (cb_)
        cb_->on_io_error(text, code);
}

void http_pipe::complete()
{
    st = HTTP_closed;
    if (!cb_)
        return;
    // Reached both from the end of the body and from a close below. With `content_len` 10, 7 bytes
    // received give -6, and so do 12. In the chunked coding `chunk` is not 0 while data or its CR
    // LF is due, which gives -7.
    if (content_len != 0 && received != content_len)
        cb_->on_io_error("http", -6);
    else if (chunk != 0)
        cb_->on_io_error("http", -7);
    else
        cb_->on_io_close();
}

void http_pipe::fail(int32_t code)
{
    st = HTTP_closed;
    if (cb_)
        cb_->on_io_error("http", code);
}

void http_pipe::on_header()
{
    // The block is split again from its start at each arrival. `range` is a view into `rx_buf`, so
    // the buffer must stay unchanged while the view is in use.
    std::string_view range(rx_buf);
    std::vector<std::string_view> lines;
    bool ended = http_split_lines(range, lines) && range.size() != rx_buf.size();
    if (!ended) {
        // A line or the blank line is still to come, unless the server has
        // sent more than any header block holds.
        if (rx_buf.size() > http_max_head)
            fail(-1);
        return;
    }
    if (lines.empty()) {
        fail(-1);
        return;
    }
    uint32_t status = 0;
    if (!http_parse_status(lines[0], status)) {
        fail(-2);
        return;
    }
    if (status >= 200 && status <= 299) {
        if (!http_parse_length(lines, content_len)) {
            fail(-3);
            return;
        }
        length_given = length_header_decides(lines);
        if (rx_lines) {
            rx_lines->clear();
            for (std::string_view l : lines)
                rx_lines->emplace_back(l);
        }
        // Body bytes that came along with the header block are copied out before `rx_buf` is
        // cleared, as `range` points into it.
        bytes rest(range);
        rx_buf.clear();
        st = HTTP_ready;
        if (cb_)
            cb_->on_io_ready();
        // The user may have closed the pipe inside the callback.
        if (st != HTTP_ready)
            return;
        // "Content-Length: 0": the body is complete already.
        if (length_given && content_len == 0) {
            // This has to end here: `on_body` would take a `content_len` of 0 for the chunked
            // coding and wait for a size line.
            complete();
            return;
        }
        if (!rest.empty())
            on_body(rest);
        return;
    }
    if (status == 302 && redirect) {
        std::string location;
        if (http_find_location(lines, location))
            redirect->on_redirect(location);
        return;
    }
    fail(static_cast<int32_t>(status));
}

void http_pipe::on_body(bytes& data)
{
    if (content_len != 0) {
        // Counted before the user gets the buffer, which it may change. Bytes beyond the length
        // are passed up too, and `complete` then reports -6.
        received += static_cast<uint32_t>(data.size());
        if (cb_)
            cb_->on_io_read(data);
        if (received >= content_len && st == HTTP_ready)
            complete();
        return;
    }
    rx_buf += data;
    on_chunks();
}

void http_pipe::on_chunks()
{
    // For "3", CR LF, "abc", CR LF, "0", CR LF: `chunk` becomes 3, "abc" goes up, the marker is
    // set, the CR LF is dropped and `chunk` is 0 again; the size 0 then completes the body. The
    // state is tested each round because a callback may close the pipe.
    while (!rx_buf.empty() && st == HTTP_ready) {
        if (chunk == chunk_crlf_due) {
            // A lone CR waits for the next arrival.
            if (rx_buf.size() < 2)
                return;
            if (rx_buf[0] != '\r' || rx_buf[1] != '\n') {
                fail(-4);
                return;
            }
            rx_buf.erase(0, 2);
            chunk = 0;
        } else if (chunk == 0) {
            size_t crlf = rx_buf.find("\r\n");
            if (crlf == std::string::npos) {
                // A size line longer than this holds no usable number.
                if (rx_buf.size() > http_max_head)
                    fail(-5);
                return;
            }
            uint32_t size;
            if (!parse_chunk_size(std::string_view(rx_buf).substr(0, crlf), size)) {
                fail(-5);
                return;
            }
            if (size == 0) {
                complete();
                return;
            }
            rx_buf.erase(0, crlf + 2);
            chunk = size;
        } else if (rx_buf.size() >= chunk) {
            bytes piece = rx_buf.substr(0, chunk);
            rx_buf.erase(0, chunk);
            // Buffer and `chunk` are both up to date before the callback, so a nested read that
            // enters this loop goes on at the right place.
            chunk = chunk_crlf_due;
            if (cb_)
                cb_->on_io_read(piece);
        } else {
            bytes piece;
            piece.swap(rx_buf);
            // Part of a chunk goes up at once instead of waiting for the rest: with 100 due and 30
            // here, 70 remain. The result is at least 1, since this branch has fewer bytes than
            // `chunk`, so it cannot be mistaken for a size line being due.
            chunk -= static_cast<uint32_t>(piece.size());
            if (cb_)
                cb_->on_io_read(piece);
        }
    }
}
