#pragma once

// Test twin of a lower pipe: records what the pipe above writes and lets the
// test raise the lower pipe's events by hand, for answers that must arrive
// cut at chosen bytes or with faults no real peer produces. It takes a
// write whole unless `accept` limits it.

#include "stack/io_pipe.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class mem_pipe final : public io_pipe {
public:
    // Where the twin reports that it was opened and closed; it lives in the
    // test, so it outlasts the pipe that the stack above deletes.
    struct log {
        io_pipe_cb* cb = nullptr;
        int opens = 0;
        int closes = 0;
        int pauses = 0;
        int resumes = 0;
        std::vector<std::string> writes;
        long accept = -1; // bytes the next writes may take in all; -1: any
        std::string wire() const
        {
            std::string all;
            for (const std::string& w : writes)
                all += w;
            return all;
        }
        void ready() { cb->on_io_ready(); }
        void read(std::string data) { cb->on_io_read(data); }
    };

    explicit mem_pipe(log& l) : log_(l) {}

    void open(io_pipe_cb* cb) override
    {
        log_.cb = cb;
        log_.opens++;
    }
    int32_t write(bytes& data) override
    {
        size_t n = data.size();
        if (log_.accept >= 0) {
            n = std::min(n, size_t(log_.accept));
            log_.accept -= long(n);
        }
        if (n)
            log_.writes.push_back(data.substr(0, n));
        return int32_t(n);
    }
    void pause() override { log_.pauses++; }
    void resume() override { log_.resumes++; }
    void close() override
    {
        log_.closes++;
        delete this;
    }

private:
    log& log_;
};

// Records what a pipe reports to its user; `on_event` lets a test act
// inside a callback (close the pipe there, for one).
class recording_cb : public io_pipe_cb {
public:
    int ready = 0;
    int closes = 0;
    std::string data;
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, int32_t>> errors;
    std::function<void(const char*)> on_event;

    void on_io_ready() override
    {
        ready++;
        fire("ready");
    }
    void on_io_read(bytes& d) override
    {
        data += d;
        reads.push_back(d);
        fire("read");
    }
    void on_io_close() override
    {
        closes++;
        fire("close");
    }
    void on_io_error(const char* text, int32_t code) override
    {
        errors.emplace_back(text, code);
        fire("error");
    }

private:
    void fire(const char* what)
    {
        if (on_event)
            on_event(what);
    }
};
