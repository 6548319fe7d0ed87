#pragma once

// What every filter pipe shares: it sits on the pipe below, takes over the
// creator's reference to it, and is that pipe's callback. By default it
// passes open, pause and resume down and the four events up unchanged; a
// filter overrides what it changes and calls these for the rest.
//
// Loop thread only. Reference counted: the creator holds the first
// reference and `close` gives it up. Every event passed up holds one more
// reference (`hold`) for its length, so the user may close the stack from
// inside any callback and the pipe goes when that callback returns; a
// filter's own calls that reach the user hold one the same way. `close`
// closes the pipe below at once and forgets it and the user. A filter that
// keeps the pipe below until its own end instead overrides `close` with
// `release` and closes the pipe below in its destructor.

#include "common/refcnt.h"
#include "stack/io_pipe.h"

class io_filter_pipe : public io_pipe, public io_pipe_cb, public ref_counted {
public:
    // Asserts a callback and a pipe below, then opens the pipe below with
    // this pipe as its callback.
    void open(io_pipe_cb* _cb) override;
    void close() override;
    void pause() override;
    void resume() override;
    // What the pipe below says; a closed filter holds nothing.
    bool drained() override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

protected:
    explicit io_filter_pipe(io_pipe* lower) : io_(lower) {}
    ~io_filter_pipe() override = default;

    // Keeps the pipe alive for the length of a call that may reach the user.
    using hold = ref_ptr<io_filter_pipe>;

    io_pipe* io_;              // null once closed
    io_pipe_cb* cb_ = nullptr; // null until opened and once closed
};
