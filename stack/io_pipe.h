#pragma once

// The two faces of every pipe. All byte and message traffic runs through
// stacks of pipes: a leaf sits on a system object (a TCP socket, a Unix
// stream), a filter sits on another pipe and is that pipe's `io_pipe_cb`.
//
// Conventions every pipe keeps, on the loop thread only:
// - A stack is built from the bottom up: a filter is created over the pipe
//   below it and takes over the creator's reference to it. Only the top is
//   opened; `open` travels down to the leaf. Opening with no callback asserts.
// - One `close` on the top takes the whole stack down: a filter closes the
//   pipe below, forgets it and its callback, and gives up its own creation
//   reference. A closed pipe must not be touched again by its user.
// - A user may close the stack from inside any callback. Pipes with a
//   reference count hold one on themselves for the length of every callback
//   they make; the others defer their deletion until their call returns.
// - A failure is reported once, through `on_io_error` with a short fixed text
//   naming the failing step and a code; an orderly end of the other side is
//   `on_io_close`. After either the pipe is dead: writes take 0 bytes, and the
//   user is expected to close it.
// - `write` returns how many bytes the pipe took responsibility for. A user
//   that was given less keeps the rest and tries again after `on_io_ready`.

#include <cstdint>

#include "common/msg.h"

class io_pipe_cb;

class io_pipe {
public:
    virtual ~io_pipe() = default;
    // Start the pipe; report to `cb` from now on.
    virtual void open(io_pipe_cb* cb) = 0;
    // The pipe may change `data` (add a header, transform it in place).
    virtual int32_t write(bytes& data) = 0;
    virtual void close() = 0;
    // Stop delivering events until `resume`.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Would a write of `count` more bytes fit? A layer that adds overhead asks
    // the layer below with its overhead added. A pipe that bounds what it
    // holds and says no reports `on_io_ready` once room has come back.
    virtual bool room(uint32_t count) { return true; }
    // Has everything written so far left the stack for the system (the
    // kernel's socket buffer)? What a pipe still holds of a write is lost
    // with the pipe, so a writer that must know what the other end can
    // still get writes its next message only when this says yes. A pipe
    // that holds written data says no, and reports `on_io_ready` once it
    // has gone; a filter that holds none asks the pipe below.
    virtual bool drained() { return true; }
};

class io_pipe_cb {
public:
    virtual ~io_pipe_cb() = default;
    // The pipe can take writes: its connection came up, or it can take more
    // after a write that it did not take whole.
    virtual void on_io_ready() = 0;
    // Data arrived. The string belongs to the caller: the callee may change
    // or consume it but keeps no reference to it after returning.
    virtual void on_io_read(bytes& data) = 0;
    // The other end closed the connection in order.
    virtual void on_io_close() = 0;
    // The pipe failed: `text` names the step ("recv", "send", "too big" ...),
    // `code` is the system error of that step or a number chosen by the
    // failing layer (-1, 0, a length).
    virtual void on_io_error(const char* text, int32_t code) = 0;
};
