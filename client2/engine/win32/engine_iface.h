#pragma once

// What the host calls of the engine: its settings and state objects, its
// start and shutdown, and its power callbacks. The engine program hands one
// object to the process entry: engine_host, the engine core over its
// settings and state objects (the settings fields below are their members,
// by key); tests use a double. Called on the main thread, which is the loop
// thread once the engine runs.

#include <cstdint>
#include <string>
#include <vector>

#include "client2/engine/host_services.h"

// The flags of one VPN record that the upgrade check reads.
struct vpn_record_flags {
    std::string name; // the record's adapter name
    bool roaming = false;
    bool gateway = false;
};

class engine_iface : public power_cb {
public:
    // The settings object and the keys the host reads or writes.
    virtual std::string& config_dir() = 0;
    virtual bool& debug_log() = 0;               // Debug.Log
    virtual std::string& debug_log_file() = 0;   // Debug.LogFile
    virtual std::string& chat_path() = 0;        // Chat.Path
    virtual uint32_t log_rotate() = 0;           // Priv.LogRotate, bytes
    virtual uint32_t stop_limit() = 0;           // Priv.StopLimit, ms
    virtual std::string& vpn_bridge() = 0;       // Vpn.Bridge
    virtual bool& vpn_reinstall() = 0;           // Vpn.Reinstall
    virtual bool no_launch_ui() = 0;             // Priv.NoLaunchUi
    virtual std::vector<vpn_record_flags> vpn_records() = 0; // in name order
    virtual bool config_load() = 0;
    virtual void config_save() = 0;

    // The state object.
    virtual uint64_t& state_vbyte() = 0;  // VByte
    virtual uint64_t& state_vbyte2() = 0; // VByte2
    virtual bool state_load() = 0;
    virtual void state_save() = 0;

    // Starts the engine (the event loop included); false when the loop or
    // the control socket cannot be opened.
    virtual bool start() = 0;
    // Stops it and saves the state and the settings; may turn the loop.
    virtual void shutdown() = 0;
    // Set by a successful start and never cleared.
    virtual bool running() = 0;
};
