#pragma once

// The top of an HTTP download: once the pipe below is ready it writes one
// HTTP/1.1 request (GET, or POST with a body), reads the response's header
// block and passes the body to its user as reads, ending with `on_io_close`
// when the body is complete, or with `on_io_error`("http", code) when it is
// not. It reads Content-Length bodies and the chunked coding, hands the
// header lines to an optional list, and a 302 answer's Location to an
// optional redirect receiver. One pipe carries one request.
//
// Codes with "http": -1 a header block without a status line, or one that
// passes http_max_head without ending; -2 a status
// line that does not parse; -3 a 2xx answer with neither a usable
// Content-Length nor chunked coding; -4 chunk data not followed by CR LF;
// -5 a chunk-size line without a usable number (0xFFFFFFFF and more
// included, or a line that passes http_max_head); -6 the connection ended before, or went beyond, the
// Content-Length; -7 the connection ended inside a chunk; -8 the connection
// ended before the header block was complete; the status for any other
// answer outside 2xx (302 too when there is no redirect receiver). Each
// failure is reported once; the pipe is dead afterwards.
//
// Loop thread only. Reference counted: the creator holds the first
// reference and `close` gives it up; the pipe holds one on itself while it
// handles a read, so the user may close it from inside any callback. The
// pipe does not close itself when the body is complete: the user closes it.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"
#include "stack/url_split.h"

#include <cstdint>
#include <string>
#include <vector>

extern gauge http_pipe_gauge;

class http_redirect_cb {
public:
    virtual ~http_redirect_cb() = default;
    // The Location of a 302 answer. The pipe stays waiting for a header
    // block; the receiver decides what follows (normally it closes the pipe
    // and starts another request).
    virtual void on_redirect(const bytes& location) = 0;
};

enum http_state : uint32_t {
    HTTP_zero = 1,     // created
    HTTP_opened = 2,   // the request goes out when the pipe below is ready
    HTTP_req_sent = 3, // reading the header block
    HTTP_ready = 4,    // body flowing
    HTTP_paused = 5,   // body flow paused by the user
    HTTP_closed = 6,   // the pipe below closed or failed, or the answer ended
    HTTP_dead = 7,     // closed by the user
};

class http_pipe : public io_filter_pipe {
public:
    void open(io_pipe_cb* _cb) override;
    int32_t write(bytes& data) override;
    void close() override;
    void pause() override;
    void resume() override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    http_state state() const { return st; }
    // The request as it goes on the wire.
    bytes request() const;

private:
    friend http_pipe* http_pipe_create(io_pipe*, const std::string&, bool, const bytes&, const std::string&,
        const std::string&, std::vector<bytes>*, http_redirect_cb*);
    http_pipe(io_pipe* lower, const std::string& url);
    ~http_pipe() override;

    void on_header();
    void on_body(bytes& data);
    void on_chunks();
    void complete();
    void fail(int32_t code);

    http_redirect_cb* redirect = nullptr;
    http_state st = HTTP_zero;
    std::string url;
    url_parts parts;
    bool post = false;
    bytes body;
    std::string content_type;
    std::string cookie;
    bytes rx_buf;
    uint32_t content_len = 0;
    bool length_given = false; // the answer named a Content-Length (0 included)
    uint32_t received = 0;
    uint32_t chunk = 0;
    std::vector<bytes>* rx_lines = nullptr;
    gauged<http_pipe_gauge> counted_;
};

// Takes over the creator's reference to `lower` when it returns a pipe. Null
// when the URL does not split, its scheme is not exactly "http" or "https",
// or text would break the request's lines: blanks or control characters in
// the URL, control characters in the content type or cookie (then `lower`
// stays the caller's).
http_pipe* http_pipe_create(io_pipe* lower, const std::string& url, bool post, const bytes& body,
    const std::string& content_type, const std::string& cookie, std::vector<bytes>* rx_lines,
    http_redirect_cb* redirect);
