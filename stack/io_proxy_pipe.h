#pragma once

// An HTTP CONNECT tunnel: a filter that sits on the TCP connection to a
// proxy, asks it with CONNECT for a connection to the target, and from then
// on passes bytes through unchanged. The user learns that the tunnel is up
// through on_io_ready; a proxy that refuses ends the pipe through
// on_io_error with "proxy::bad_auth" (407, or 401 from proxies that answer
// wrong credentials so) or "proxy::bad_response" (the status, or -1 for an
// answer without a line or a head that passes http_max_head without ending,
// -2 for one that is no HTTP/1 status line, -3 for bytes behind a 200 head).
//
// Owned by its user, used on the loop thread only. Reference counted
// (io_filter_pipe.h), but it keeps the pipe below until its own end: close()
// deletes it, and closes the pipe below, at once, or, from inside one of its
// callbacks, when that callback returns, so the user may close it anywhere.

#include "stack/io_filter_pipe.h"

#include <cstdint>
#include <string>

// What to ask the proxy for. The user owns it and keeps it alive as long as
// the pipe.
struct proxy_target {
    std::string host;
    uint16_t port = 0;
    // The whole Proxy-Authorization value ("Basic " and the Base64 text of
    // user:password); empty sends no such header.
    std::string auth;
};

enum proxy_state : uint32_t {
    PROXY_want_init = 1,
    PROXY_want_ready = 2,
    PROXY_want_reply = 3,
    PROXY_connected = 4,
};

class proxy_pipe final : public io_filter_pipe {
public:
    // Takes over the creator's reference to `lower`.
    proxy_pipe(io_pipe* lower, const proxy_target* target);

    void open(io_pipe_cb* callback) override;
    int32_t write(bytes& data) override;
    void close() override;
    void pause() override;
    void resume() override;
    bool room(uint32_t count) override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    proxy_state state() const { return state_; }

    // The CONNECT request for a target, as it goes on the wire.
    static std::string request(const proxy_target& target);

private:
    ~proxy_pipe() override;

    void on_reply();

    const proxy_target* target;
    bool closed = false;   // by the user, or the pipe below ended
    bool released = false; // the user's close gave up its reference
    proxy_state state_ = PROXY_want_init;
    std::string answer;
};
