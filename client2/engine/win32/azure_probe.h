#pragma once

// The cloud-host probe: whether this machine is a virtual machine of the
// cloud platform whose DHCP servers answer option 245. A worker thread asks
// the DHCP server of every DHCP-managed link (platform/dhcp_inform.h) and
// leaves its findings in the engine's check object (azure_probe_state); the
// engine watches the thread's end with its loop and completes the check from
// there (its HTTP fall-back and its callback). The engine starts it through
// its host services (win32_host_services::azure_probe_start).

#include <functional>
#include <thread>

#include "client2/engine/update/azure_check.h"
#include "platform/waitable_event.h"

// One probe: false when the links could not be listed; otherwise true, with
// `found` telling whether some link's server offers the option.
using azure_probe_fn = std::function<bool(bool& found)>;

// Asks the DHCP server of each DHCP-managed link, in the kernel's order,
// until one offers option 245.
bool azure_dhcp_probe(bool& found);

// The thread's body: probes, retries a failed probe (at most five times, 50
// ms apart), records the result and clears `thread_running`. Returns 0.
int azure_check_thread(azure_probe_state& avc, const azure_probe_fn& probe = azure_dhcp_probe);

// The probe thread with its "handle": an event that becomes signalled when
// the thread has finished, for the engine's loop to watch.
class azure_probe_thread : public azure_probe {
public:
    azure_probe_thread() = default;
    ~azure_probe_thread() override;
    azure_probe_thread(const azure_probe_thread&) = delete;
    azure_probe_thread& operator=(const azure_probe_thread&) = delete;

    // Marks the check running and starts the thread; false when the event or
    // the thread cannot be made.
    bool start(azure_probe_state& avc, azure_probe_fn probe = azure_dhcp_probe);
    // Readable once the thread has finished.
    int fd() const override { return ended_.fd(); }
    // Waits for the thread (at once when fd() is readable); afterwards the
    // flags may be read.
    void join();

private:
    waitable_event ended_;
    std::thread thread_;
};
