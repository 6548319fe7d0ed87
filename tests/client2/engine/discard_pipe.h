#pragma once

// A top pipe for clients whose output a test or benchmark only counts:
// every write is taken whole and kept until `take`.

#include "stack/io_pipe.h"

#include <cstddef>
#include <vector>

class discard_pipe : public io_pipe {
public:
    void open(io_pipe_cb* cb) override { cb_ = cb; }
    int32_t write(bytes& data) override
    {
        taken += data.size();
        if (keep)
            written.push_back(data);
        return static_cast<int32_t>(data.size());
    }
    void close() override { closed = true; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool room(uint32_t) override { return !no_room; }

    std::vector<bytes> written;
    bool closed = false;
    bool paused = false;
    bool no_room = false; // a client that stopped reading
    bool keep = true;     // false: only count, so a benchmark times the writer alone
    size_t taken = 0;     // bytes written so far

private:
    io_pipe_cb* cb_ = nullptr;
};
