#pragma once

// Remote tests between two engines: a local probe that reports to a
// `remote_test_cb`, and the report of the peer's side that the peer
// transport hands to a `remote_test_peer_cb`. Both reports are the
// test-report record: u32 result, a varint count, that many u16 values.

#include "client2/shared/remote_test_base.h"
#include "common/msg.h"

#include <string>

class remote_test_cb {
public:
    virtual ~remote_test_cb() = default;
    virtual void on_test_result(const bytes& report) = 0;
};

class remote_test_peer_cb {
public:
    virtual ~remote_test_peer_cb() = default;
    virtual void on_peer_test_result(const bytes& report) = 0;
};
