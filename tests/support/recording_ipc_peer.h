#pragma once

// Test double of the engine link: keeps every message the core sends, in
// order, and counts close requests and holds. It starts ready, as the core's senders
// find the link after the sync answer.

#include "client2/ui/model/ipc_peer.h"

#include <vector>

class recording_ipc_peer final : public ipc_peer {
public:
    recording_ipc_peer() { state = IPCS_ready; }

    void on_io_ready() override {}
    void on_io_read(bytes&) override {}
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
    void attach(io_pipe* p) override { pipe = p; }
    void detach() override
    {
        pipe = nullptr;
        state = IPCS_dead;
    }
    void send(const bytes& msg) override { sent.push_back(msg); }
    void close() override { ++closes; }
    void hold() override { ++held; }
    void release() override
    {
        if (held > 0)
            --held;
    }

    // The messages sent so far of `type`, in their order.
    std::vector<bytes> sent_of(uint8_t type) const
    {
        std::vector<bytes> out;
        for (const bytes& m : sent)
            if (!m.empty() && uint8_t(m[0]) == type)
                out.push_back(m);
        return out;
    }

    std::vector<bytes> sent;
    int closes = 0;
    // Holds not yet released.
    int held = 0;
};
