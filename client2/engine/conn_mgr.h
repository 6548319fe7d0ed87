#pragma once

// The connection manager: the engine asks it for a connection before it
// goes online and releases it when it goes offline. It answers through its
// `conn_mgr_cb` on the loop thread with one of the CMS_ states and flags.

#include <cstdint>

class conn_mgr;

enum conn_mgr_state : uint32_t {
    CMS_disconn = 0,
    CMS_config_err = 1,
    CMS_device_off = 2,
    CMS_waiting = 3,
    CMS_suspended = 4,
    CMS_connected = 5,
    CMS_failed = 6,
    CMS_canceled = 7,
};

// The name of a CMS_ state for the log; "unknown" for any other number.
inline const char* conn_state_text(uint32_t state)
{
    static const char* const texts[] = {"disconn", "config_err", "device_off", "waiting", "suspended",
        "connected", "failed", "canceled"};
    return state < 8 ? texts[state] : "unknown";
}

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
