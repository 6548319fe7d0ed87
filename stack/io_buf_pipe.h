#pragma once

// A write-behind buffer over a leaf: every write that fits under the limit is
// taken whole, and what the pipe below cannot take yet waits in a backlog
// that drains, in order, whenever the pipe below is ready.
//
// The user hears `on_io_ready` exactly once, when the pipe below first
// becomes ready with nothing waiting; after that it writes whenever it wants.
// A write that would push the backlog past the limit is reported as
// `on_io_error`("overflow", the size the backlog would have had) from inside
// `write`, which then returns what the pipe below took (usually 0); the rest
// of that write is dropped, the backlog is unchanged and the pipe keeps
// working. So a peer that stops reading costs at most the limit.
//
// `room` tells a writer that can hold a message back (one that a later one
// replaces) whether it would fit under the limit now, so that it need not
// cause the overflow. `drained` tells one that must know what reached the
// system whether the backlog and the pipe below hold nothing; a paused pipe
// is never drained. After a no from either, the user hears `on_io_ready`
// once more when the backlog has drained, and can write what it held back.
//
// What the backlog held is wiped once it has gone out (buf_wipe.h): the
// control socket's backlog may hold passwords.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"

extern gauge buf_pipe_gauge;

class buf_pipe : public io_filter_pipe {
public:
    buf_pipe(io_pipe* lower, uint32_t limit) : io_filter_pipe(lower), limit_(limit) {}

    int32_t write(bytes& data) override;
    bool room(uint32_t count) override;
    bool drained() override;
    void pause() override;
    void resume() override;

    void on_io_ready() override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    size_t backlog() const { return backlog_.size(); }

private:
    ~buf_pipe() override;

    bytes backlog_;
    uint32_t limit_;
    bool ready_ = false;
    bool room_refused_ = false; // room or drained said no: on_io_ready is owed once the backlog drains
    bool paused_ = false;
    bool dead_ = false;
    gauged<buf_pipe_gauge> counted_;
};

// Takes over the creator's reference to `lower`; `limit` bounds the backlog in
// bytes. Returns the pipe holding the caller's reference.
buf_pipe* buf_pipe_create(io_pipe* lower, uint32_t limit);
