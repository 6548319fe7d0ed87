#pragma once

// All-or-nothing writes over a leaf that takes only what the system accepts.
//
// A write is taken whole: what the pipe below did not take is kept and sent
// when it reports readiness. While such a remainder waits, writes are refused
// whole (0 bytes) and the user sends its next message after `on_io_ready`,
// which comes once the remainder is gone. Memory is bounded by the largest
// single write. Sits under message framing on TCP connections.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"

extern gauge afw_pipe_gauge;

class afw_pipe : public io_filter_pipe {
public:
    explicit afw_pipe(io_pipe* lower) : io_filter_pipe(lower) {}

    int32_t write(bytes& data) override;
    void pause() override;
    void resume() override;

    void on_io_ready() override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

private:
    ~afw_pipe() override = default;

    bytes backlog_;
    bool ready_ = false;
    bool paused_ = false;
    bool dead_ = false;
    gauged<afw_pipe_gauge> counted_;
};

// Takes over the creator's reference to `lower`; returns the pipe holding the
// caller's reference.
afw_pipe* afw_pipe_create(io_pipe* lower);
