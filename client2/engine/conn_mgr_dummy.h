#pragma once

// The connection manager that the engine uses: there is nothing to dial, so
// every request is answered "connected" from a timer of its own on the next
// turn of the loop, never from inside `request`. Owned by the engine; loop
// thread only.

#include "client2/engine/conn_mgr.h"
#include "events/evl.h"

class conn_mgr_dummy : public conn_mgr, public evl_cb {
public:
    conn_mgr_dummy(conn_mgr_cb* cb, evl& loop);

    bool request() override;
    void release() override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

private:
    conn_mgr_cb* cb_;
    evl_timer timer_{this, 0};
};
