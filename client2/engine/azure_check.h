#pragma once

// The cloud-host check that the engine's start begins: a probe thread of the
// host asks whether this machine runs on a cloud platform and the result
// reaches the engine's `azure_check_cb` on the loop thread.

#include <atomic>
#include <cstdint>
#include <memory>

class azure_check;

class azure_check_cb {
public:
    virtual ~azure_check_cb() = default;
    virtual void on_avc_res(azure_check* check) = 0;
};

// What the host's probe thread writes. The thread clears `thread_running`
// as its last write; the loop reads the other fields only after the
// thread's end was signalled.
struct azure_probe_state {
    bool ready = false;    // the probe found the platform's answer
    bool is_cloud = false; // the machine is a cloud host
    uint32_t retries = 0;  // the probe's retries; the check's fall-back resets it
    std::atomic<bool> thread_running{false};
};

// The host's probe thread (client2/engine/win32). Its end makes fd()
// readable, for the loop to watch; destroying the object waits for the
// thread.
class azure_probe {
public:
    virtual ~azure_probe() = default;
    virtual int fd() const = 0;
};

// Sets `thread_running` and starts the probe thread over `state`, which
// must outlive the returned object; null when the thread cannot be
// started.
std::unique_ptr<azure_probe> azure_probe_start(azure_probe_state& state);

class azure_check : public azure_probe_state {
public:
    azure_check() = default;
    azure_check(const azure_check&) = delete;
    azure_check& operator=(const azure_check&) = delete;
    ~azure_check();

    // False when the check could not be started.
    bool start(azure_check_cb* cb);
    // Ends a probe that still runs and detaches its download.
    void stop();

    bool done = false;       // a result exists
    bool amn_marker = false; // Core.AMN holds one of its marker values
};
