#pragma once

// An engine link that is ready and drops what the window sends, for
// benchmarks that time a window's own work.

#include "client2/ui/model/ipc_peer.h"

class null_link final : public ipc_peer {
public:
    null_link() { state = IPCS_ready; }
    void on_io_ready() override {}
    void on_io_read(bytes&) override {}
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
    void attach(io_pipe*) override {}
    void detach() override {}
    void send(const bytes&) override {}
    void close() override {}
};
