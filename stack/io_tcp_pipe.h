#pragma once

// The leaf pipe on a non-blocking TCP socket.
//
// The caller creates the socket, starts its connect (or accepts it) and hands
// it over; the pipe owns it from then on and closes it when the last
// reference goes. After `open` the first event is `on_io_ready` when the
// connect completes, or `on_io_error`("hmm", error) when it fails. Reads arrive
// in chunks of at most 15000 bytes; a readable socket is drained for at most
// 150 ms per turn so that one busy connection cannot starve the loop. A write
// takes what the socket accepts now; when that is less than asked, the pipe
// watches for write readiness and reports `on_io_ready` when more fits.
//
// Failures: "hmm" when the connect fails (refused, say), with the socket's
// pending error or -1 when it has none; "recv" and "send" with the socket
// error; an orderly close of the peer is `on_io_close`. Each is reported once,
// after which the socket is no longer watched and writes take 0 bytes.

#include "common/gauge.h"
#include "common/refcnt.h"
#include "events/evl.h"
#include "stack/io_pipe.h"

extern gauge tcp_pipe_gauge;

class tcp_pipe : public io_pipe, public evl_cb, public ref_counted {
public:
    tcp_pipe(int sock, evl& loop);

    void open(io_pipe_cb* _cb) override;
    int32_t write(bytes& data) override;
    void close() override;
    void pause() override;
    void resume() override;

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    static constexpr uint32_t read_size = 15000;
    // How long one event may keep reading before it leaves the rest to a
    // later turn.
    static constexpr int32_t read_budget_ms = 150;

private:
    ~tcp_pipe() override;
    // Stops watching, marks the pipe failed and returns the callback to tell.
    io_pipe_cb* fail();

    enum : uint32_t { dead_reported = 0x01, dead_closed = 0x02 };

    evl_sock reg_;
    io_pipe_cb* cb_ = nullptr;
    uint32_t dead_ = 0;
    bool paused_ = false;
    bytes rbuf_;
    gauged<tcp_pipe_gauge> counted_;
};

// Wraps a socket on which a connect was started, or an accepted one. The
// returned pipe holds the caller's reference.
tcp_pipe* tcp_pipe_create(int sock, evl& loop = evl_default());
