#pragma once

// Test double of the engine link: keeps every message the core sends, in
// order, and holds the state word and client id as set.

#include "client2/ui/ipc_peer.h"

#include <vector>

class recording_ipc_peer final : public ipc_peer {
public:
    void send(const bytes& msg) override { sent.push_back(msg); }
    void close() override { ++closes; }
    uint32_t state() const override { return state_; }
    void set_state(uint32_t s) override { state_ = s; }
    uint32_t client_id() const override { return client_id_; }
    void set_client_id(uint32_t id) override { client_id_ = id; }

    std::vector<bytes> sent;
    int closes = 0;

private:
    uint32_t state_ = IPCS_ready;
    uint32_t client_id_ = 0;
};
