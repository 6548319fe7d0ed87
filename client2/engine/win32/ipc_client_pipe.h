#pragma once

// The top of an admitted control connection's pipe stack, as the pipe
// server hands it to the engine. It counts the connection among the
// server's clients for as long as the connection lives, so the server can
// hold their number to its cap without asking the engine, and it ends a
// connection whose first message has not come within `first_request_ms`:
// a client that passes the greeting and then says nothing would otherwise
// keep its descriptor and its place for ever. The end comes to the user as
// `on_io_error`("no request in time", 0). Everything else passes through.
// Loop thread only; reference counted like every filter pipe.

#include "events/evl.h"
#include "stack/io_filter_pipe.h"

#include <cstdint>
#include <memory>

// What the server and its connections share; outlives either.
struct ipc_tally {
    uint32_t clients = 0; // admitted connections still open
};

class ipc_client_pipe : public io_filter_pipe, public evl_cb {
public:
    ipc_client_pipe(io_pipe* lower, std::shared_ptr<ipc_tally> tally, uint32_t first_request_ms, evl& loop);

    void open(io_pipe_cb* cb) override;
    void close() override;
    int32_t write(bytes& data) override { return io_ ? io_->write(data) : 0; }
    bool room(uint32_t count) override { return io_ && io_->room(count); }
    void on_io_read(bytes& data) override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

private:
    ~ipc_client_pipe() override;

    std::shared_ptr<ipc_tally> tally_;
    evl_timer first_request_;
};
