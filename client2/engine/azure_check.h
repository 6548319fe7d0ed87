#pragma once

// The cloud-host check that the engine's start begins: a probe thread asks
// whether this machine runs on a cloud platform and the result reaches the
// engine's `azure_check_cb` on the loop thread.

class azure_check;

class azure_check_cb {
public:
    virtual ~azure_check_cb() = default;
    virtual void on_avc_res(azure_check* check) = 0;
};

class azure_check {
public:
    azure_check() = default;
    azure_check(const azure_check&) = delete;
    azure_check& operator=(const azure_check&) = delete;
    ~azure_check();

    // False when the check could not be started.
    bool start(azure_check_cb* cb);
    // Ends a probe that still runs and detaches its download.
    void stop();

    bool thread_running = false;
    bool ready = false;
    bool is_cloud = false;
};
