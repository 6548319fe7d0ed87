#include "stack/io_http_pipe.h"

#include "common/log.h"
#include "common/uue.h"
#include "stack/http_header.h"

#include <cstdio>
#include <string_view>

gauge http_pipe_gauge("http_pipe");

namespace {

constexpr uint32_t chunk_crlf_due = 0xFFFFFFFF;

bool has_control(const std::string& s, bool blank_too)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f || (blank_too && c == ' '))
            return true;
    return false;
}

bool starts_nocase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Whether the header that decides the body's length (the first of
// Content-Length and Transfer-Encoding) is a Content-Length: a length of 0
// then means an empty body, not the chunked coding.
bool length_header_decides(const std::vector<std::string_view>& lines)
{
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i].size() >= 16 && starts_nocase(lines[i], "content-length:"))
            return true;
        if (lines[i].size() >= 18 && starts_nocase(lines[i], "transfer-encoding:"))
            return false;
    }
    return false;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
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
    for (; i < line.size() && hex_digit(line[i]) >= 0; i++, digits++) {
        v = v * 16 + static_cast<uint64_t>(hex_digit(line[i]));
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
    if (has_control(url, true) || has_control(content_type, false) || has_control(cookie, false))
        return nullptr;
    auto* p = new http_pipe(lower, url);
    p->parts_ = parts;
    p->post_ = post;
    p->body_ = body;
    p->content_type_ = content_type;
    p->cookie_ = cookie;
    p->rx_lines_ = rx_lines;
    p->redirect_ = redirect;
    return p;
}

http_pipe::http_pipe(io_pipe* lower, const std::string& url) : io_(lower), url_(url) {}

http_pipe::~http_pipe()
{
    ASSERT(st_ == HTTP_dead);
}

bytes http_pipe::request() const
{
    bytes r = post_ ? "POST " : "GET ";
    r += parts_.path.empty() ? "/" : parts_.path;
    r += " HTTP/1.1\r\nHost: " + parts_.host;
    r += "\r\nUser-Agent: Mozilla/4.0\r\nAccept: text/plain, */*\r\nAccept-Language: en\r\n"
         "Accept-Charset: utf-8\r\nAccept-Encoding: identity\r\n";
    if (!parts_.user.empty())
        r += "Authorization: Basic " + uue_encode(parts_.user + ":" + parts_.password) + "\r\n";
    if (!cookie_.empty())
        r += "Cookie: " + cookie_ + ";\r\n";
    if (post_) {
        char len[16];
        snprintf(len, sizeof len, "%d", static_cast<int>(body_.size()));
        r += std::string("Content-Length: ") + len + "\r\nContent-Type: " + content_type_ + "\r\n";
    }
    r += "\r\n";
    r += body_;
    return r;
}

void http_pipe::open(io_pipe_cb* _cb)
{
    if (!ASSERT(_cb && st_ == HTTP_zero) || !io_)
        return;
    cb_ = _cb;
    st_ = HTTP_opened;
    io_->open(this);
}

int32_t http_pipe::write(bytes& data)
{
    if (st_ != HTTP_ready && st_ != HTTP_paused)
        return 0;
    // The pipe writes its request itself; its user is not expected to write.
    ASSERT(0);
    return io_ ? io_->write(data) : 0;
}

void http_pipe::close()
{
    io_pipe* io = io_;
    if (!ASSERT(io))
        return;
    st_ = HTTP_dead;
    io_ = nullptr;
    cb_ = nullptr;
    io->close();
    release();
}

void http_pipe::pause()
{
    if (!ASSERT(st_ == HTTP_ready))
        return;
    st_ = HTTP_paused;
    io_->pause();
}

void http_pipe::resume()
{
    if (!ASSERT(st_ == HTTP_paused))
        return;
    st_ = HTTP_ready;
    io_->resume();
}

void http_pipe::on_io_ready()
{
    ref_ptr<http_pipe> hold(this);
    if (st_ == HTTP_opened) {
        bytes req = request();
        st_ = HTTP_req_sent;
        int32_t n = io_->write(req);
        // The layer below must take the request whole.
        if (static_cast<size_t>(n) < req.size() && st_ == HTTP_req_sent)
            ASSERT(st_ != HTTP_req_sent);
        return;
    }
    if (!cb_)
        return;
    // A pipe below that drained a cut write reports ready again while the
    // answer is awaited; that is no fault.
    if (st_ != HTTP_ready && st_ != HTTP_req_sent)
        ASSERT(st_ == HTTP_ready);
    cb_->on_io_ready();
}

void http_pipe::on_io_read(bytes& data)
{
    ref_ptr<http_pipe> hold(this);
    if (st_ == HTTP_req_sent) {
        rx_buf_ += data;
        on_header();
    } else if (st_ == HTTP_ready) {
        on_body(data);
    }
}

void http_pipe::on_io_close()
{
    ref_ptr<http_pipe> hold(this);
    if (st_ == HTTP_closed || st_ == HTTP_dead)
        return;
    // An answer that ends before its header block is complete carries no
    // body to judge: it failed.
    if (st_ == HTTP_opened || st_ == HTTP_req_sent || st_ == HTTP_zero) {
        fail(-8);
        return;
    }
    complete();
}

void http_pipe::on_io_error(const char* text, int32_t code)
{
    ref_ptr<http_pipe> hold(this);
    if (st_ == HTTP_closed || st_ == HTTP_dead)
        return;
    st_ = HTTP_closed;
    if (cb_)
        cb_->on_io_error(text, code);
}

void http_pipe::complete()
{
    st_ = HTTP_closed;
    if (!cb_)
        return;
    if (content_len_ != 0 && received_ != content_len_)
        cb_->on_io_error("http", -6);
    else if (chunk_ != 0)
        cb_->on_io_error("http", -7);
    else
        cb_->on_io_close();
}

void http_pipe::fail(int32_t code)
{
    st_ = HTTP_closed;
    if (cb_)
        cb_->on_io_error("http", code);
}

void http_pipe::on_header()
{
    std::string_view range(rx_buf_);
    std::vector<std::string_view> lines;
    if (!http_split_lines(range, lines))
        return;
    if (range.size() == rx_buf_.size())
        return; // the blank line has not arrived yet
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
        if (!http_parse_length(lines, content_len_)) {
            fail(-3);
            return;
        }
        length_given_ = length_header_decides(lines);
        if (rx_lines_) {
            rx_lines_->clear();
            for (std::string_view l : lines)
                rx_lines_->emplace_back(l);
        }
        bytes rest(range);
        rx_buf_.clear();
        st_ = HTTP_ready;
        if (cb_)
            cb_->on_io_ready();
        if (st_ != HTTP_ready)
            return;
        // "Content-Length: 0": the body is complete already.
        if (length_given_ && content_len_ == 0) {
            complete();
            return;
        }
        if (!rest.empty())
            on_body(rest);
        return;
    }
    if (status == 302 && redirect_) {
        std::string location;
        if (http_find_location(lines, location))
            redirect_->on_redirect(location);
        return;
    }
    fail(static_cast<int32_t>(status));
}

void http_pipe::on_body(bytes& data)
{
    if (content_len_ != 0) {
        received_ += static_cast<uint32_t>(data.size());
        if (cb_)
            cb_->on_io_read(data);
        if (received_ >= content_len_ && st_ == HTTP_ready)
            complete();
        return;
    }
    rx_buf_ += data;
    on_chunks();
}

void http_pipe::on_chunks()
{
    while (!rx_buf_.empty() && st_ == HTTP_ready) {
        if (chunk_ == chunk_crlf_due) {
            if (rx_buf_.size() < 2)
                return;
            if (rx_buf_[0] != '\r' || rx_buf_[1] != '\n') {
                fail(-4);
                return;
            }
            rx_buf_.erase(0, 2);
            chunk_ = 0;
        } else if (chunk_ == 0) {
            size_t crlf = rx_buf_.find("\r\n");
            if (crlf == std::string::npos)
                return;
            uint32_t size;
            if (!parse_chunk_size(std::string_view(rx_buf_).substr(0, crlf), size)) {
                fail(-5);
                return;
            }
            if (size == 0) {
                complete();
                return;
            }
            rx_buf_.erase(0, crlf + 2);
            chunk_ = size;
        } else if (rx_buf_.size() >= chunk_) {
            bytes piece = rx_buf_.substr(0, chunk_);
            rx_buf_.erase(0, chunk_);
            chunk_ = chunk_crlf_due;
            if (cb_)
                cb_->on_io_read(piece);
        } else {
            bytes piece;
            piece.swap(rx_buf_);
            chunk_ -= static_cast<uint32_t>(piece.size());
            if (cb_)
                cb_->on_io_read(piece);
        }
    }
}
