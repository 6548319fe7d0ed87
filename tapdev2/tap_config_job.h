#pragma once

// One configuration job of an adapter: the configuration thread watches the
// system until the adapter carries the wanted IPv4 address, pushes it along
// (release and renew of the kept DHCP settings, or the static settings), then
// puts the IPv6 address, its prefix route and the default route through the
// virtual networks' gateway on the link.
//
// The job is shared by the adapter object on the loop thread and the thread:
// the loop writes the request before the thread starts and may set `abort`
// at any time; the thread writes `result` before it ends, and the loop reads
// it after the thread's end was signalled. The thread never touches the
// adapter object or any loop object.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "events/evl.h"
#include "platform/worker_thread.h"

struct tap_config_job {
    uint32_t ip = 0;
    uint32_t mask = 0;
    std::vector<uint32_t> dns;
    std::vector<uint32_t> nbt_ns;
    std::array<uint8_t, 16> ip6{};
    uint8_t ip6_prefix = 0;
    uint32_t ifindex = 0; // 0 until looked up
    std::string name;
    std::string guid;

    bool result = false;

    // Set by the loop when it no longer waits for the answer; the thread's
    // pauses end at once and it stops at its next check.
    void abort();
    bool aborted() const { return abort_.load(); }
    // Waits ms milliseconds; false when aborted meanwhile.
    bool pause(uint32_t ms);

    static constexpr int max_passes = 30;

private:
    std::atomic<bool> abort_{false};
    std::mutex m_;
    std::condition_variable cv_;
};

// No address wanted: all zero.
bool tap_ip6_is_zero(const std::array<uint8_t, 16>& a);
// Neither multicast nor link-local: the addresses and prefixes that the
// configuration owns on the link.
bool tap_ip6_is_global(const uint8_t* a);

// The thread's body.
void config_thread(tap_config_job& job);

// A job with its thread and the loop's watch on the thread's end.
struct tap_config_run {
    explicit tap_config_run(evl_cb* owner) : done(owner) {}
    std::shared_ptr<tap_config_job> job;
    worker_thread thread;
    evl_obj done;
};
