#pragma once

// A small HTTP client for the local gateway's port mapping: one ready-made
// request over one TCP connection, the response handed to the user as far as
// it has arrived. No name resolution, redirects, chunks or TLS: the caller
// writes the whole request. Responses are held in memory and capped at
// `max_response` bytes, since a gateway is a device on the local network and
// a longer answer is a fault, not data.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/evl.h"
#include "stack/io_pipe.h"

// Ranges into received bytes, valid only while the callback that got them
// runs.
struct http_msg {
    std::string_view data;
    std::string_view status;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::string_view body;

    // The value of the last header called `name` (any case), or none.
    const std::string_view* header(std::string_view name) const;
};

// Fills status, headers and body from `m.data`; false while the head is
// incomplete.
bool http_parse_head(http_msg& m);

struct http_url {
    std::string_view host, port, path;
};

// True when `text` begins with "http://" (any case); splits the rest into
// host, port (after a ':' before the first '/') and path (from the first '/').
bool http_url_parse(std::string_view text, http_url& out);

std::string str_from_range(const char* begin, const char* end);

bool contains_nocase(std::string_view hay, std::string_view needle);

class http_cb {
public:
    virtual ~http_cb() = default;
    // Data arrived and the head is complete; `complete` when the whole body
    // is there.
    virtual void on_http_data(const http_msg& m, bool complete) = 0;
    // The exchange failed; the user closes the `http_io`.
    virtual void on_http_error() = 0;
};

class http_io : public io_pipe_cb {
public:
    static constexpr size_t max_response = 64 * 1024;

    // Connects to `ip`:`port` (host order) and sends `request` (up to its
    // first zero byte). None when the socket or pipe cannot be made.
    static http_io* start(uint32_t ip, uint16_t port, std::string_view request, http_cb* user,
                          evl& loop = evl_default());
    // The owner gives the object up; it goes at once, or when the running
    // callback returns. No callback arrives afterwards.
    static void close(http_io* h);

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

private:
    http_io(http_cb* user) : user_(user) {}
    ~http_io() override;
    void release();
    void fail(const char* where);

    io_pipe* pipe_ = nullptr;
    http_cb* user_;
    bytes request_;
    bytes received_;
    int32_t content_length_ = -1;
    int32_t refs_ = 1;
    bool dead_ = false;
    bool failed_ = false; // an error was reported: nothing more is delivered
};
