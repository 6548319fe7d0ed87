#pragma once

// The cloud-host check that the engine's start begins: a probe thread of the
// host asks whether this machine runs on a cloud platform and the result
// reaches the engine's `azure_check_cb` on the loop thread.

#include "client2/shared/http_get.h"
#include "events/evl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class azure_check;
class host_services;

class azure_check_cb {
public:
    virtual ~azure_check_cb() = default;
    virtual void on_avc_res(azure_check* check) = 0;
};

// What the host's probe thread writes. The thread clears `thread_running`
// as its last write; the loop reads the other fields only after the
// thread's end was signalled and the thread joined.
struct azure_probe_state {
    bool ready = false;    // the probe found the platform's answer
    bool is_cloud = false; // the machine is a cloud host
    uint32_t retries = 0;  // the probe's retries; the check's fall-back resets it
    std::atomic<bool> thread_running{false};
};

// The host's probe thread (host_services::azure_probe_start). Its end makes fd()
// readable, for the loop to watch; destroying the object waits for the
// thread.
class azure_probe {
public:
    virtual ~azure_probe() = default;
    virtual int fd() const = 0;
};

// The engine's cloud-host check (`avc`): at start the host's probe thread
// looks for the platform's DHCP option; when it finds no answer the check
// asks the platform's instance-metadata service over HTTP instead (five
// retries). The result goes to the callback once, on the loop thread, with
// `done` and `is_cloud` set. Owned by the engine; loop thread only, except
// the probe thread's own state, which the thread alone writes until it ends.
class azure_check : public azure_probe_state, public evl_cb, public http_get_cb {
public:
    // `host` starts the probe thread.
    azure_check(host_services& host, evl& loop);
    azure_check(const azure_check&) = delete;
    azure_check& operator=(const azure_check&) = delete;
    ~azure_check() override;

    // `amn` is Core.AMN; `fallback_url` the metadata URL of the fall-back.
    // A probe thread that cannot be started counts as a probe without an
    // answer: the fall-back runs at once.
    void start(azure_check_cb* cb, uint32_t amn, const std::string& fallback_url);
    // Leaves a probe thread that still runs to end by itself (its late
    // result is ignored) and detaches the fall-back download. Nothing
    // reaches the callback afterwards.
    void stop();
    // The probe thread has ended: reports its answer, or starts the
    // fall-back when it had none.
    void on_thread_end();

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}
    void on_data(const char*, uint32_t) override {}
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

    bool done = false;       // a result exists
    bool amn_marker = false; // Core.AMN holds one of its marker values

private:
    struct probe_run;
    void report();
    void fetch();

    host_services& host_;
    azure_check_cb* cb_ = nullptr;
    std::string url_;
    std::shared_ptr<probe_run> run_; // the probe thread and the state it writes
    evl_obj thread_end_{this};
    bool downloading_ = false;
};
