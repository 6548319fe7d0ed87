#pragma once

// The leaf pipe on a stream file descriptor: the Unix-domain socket that
// carries the local link between the engine and its user interfaces and
// command-line client (a socketpair in tests).
//
// The pipe owns the descriptor and closes it when it is deleted. Readiness
// comes on the first turn after `open` (writes made before it take 0 bytes).
// Reads arrive in chunks of at most 8192 bytes. A write that the descriptor
// takes whole returns its length at once; one that it cannot finish now still
// returns the whole length, keeps the rest and reports `on_io_ready` when it
// has gone out; until then further writes take 0 bytes, so the pipe never
// holds more than one write's data. The control socket carries passwords:
// a read chunk is wiped once delivered, a kept write once it has gone out.
//
// End of stream is `on_io_close`; a failed read is `on_io_error`("ReadFile",
// errno) and a failed write `on_io_error`("WriteFile", errno). Either is
// reported once; afterwards writes take 0 bytes.
//
// No reference count: a busy counter keeps the pipe alive while one of its
// calls runs, and `close` from inside a callback deletes it when that call
// returns. `pause` stops reading (data stays in the socket, so the peer is
// held back by the kernel) and ends a read burst that is under way; writes
// and their readiness go on. `resume` reads again from the next turn.

#include "events/evl.h"
#include "stack/io_pipe.h"

class obj_pipe : public io_pipe, public evl_cb {
public:
    obj_pipe(int fd, evl& loop);

    void open(io_pipe_cb* _cb) override;
    int32_t write(bytes& data) override;
    void close() override;
    void pause() override;
    void resume() override;
    // No rest of a write waits for the descriptor.
    bool drained() override { return wpos_ >= wbuf_.size(); }

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    static constexpr size_t read_size = 8192;
    // Reads per event before the rest waits for the next turn, so that one
    // chatty client cannot hold the loop.
    static constexpr int reads_per_event = 64;

private:
    ~obj_pipe() override;
    void enter() { ++busy_; }
    void leave();
    void watch();
    void fail(const char* text, int err);
    void handle_write();
    void handle_read();

    evl_sock reg_;
    io_pipe_cb* cb_ = nullptr;
    uint32_t busy_ = 0;
    bool closed_ = false;
    bool dead_ = false;
    bool paused_ = false;
    bool ready_pending_ = false;
    bytes rbuf_;
    bytes wbuf_; // the unfinished rest of the write in progress
    size_t wpos_ = 0;
};

// Takes over the descriptor; nothing is watched until `open`.
obj_pipe* obj_pipe_create(int fd, evl& loop = evl_default());
