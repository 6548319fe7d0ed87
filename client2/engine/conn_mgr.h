#pragma once

// The connection manager: the engine asks it for a connection before it
// goes online and releases it when it goes offline. It answers through its
// `conn_mgr_cb` on the loop thread with one of the CMS_ states
// (session_state.h) and flags.

#include <cstdint>

class conn_mgr;

class conn_mgr_cb {
public:
    virtual ~conn_mgr_cb() = default;
    virtual void on_conn_state(conn_mgr* mgr, uint32_t state, uint32_t flags) = 0;
};

class conn_mgr {
public:
    virtual ~conn_mgr() = default;
    // Asks for a connection; true when the request was taken. The answer
    // comes later through the callback.
    virtual bool request() = 0;
    // The engine no longer needs the connection.
    virtual void release() = 0;
};
