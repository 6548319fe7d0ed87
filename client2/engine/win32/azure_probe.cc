/*
 * Asks the DHCP server of each link for one option and records in a shared state whether any
 * server offered it. The thread object runs the check loop in the background, and the loop repeats
 * the probe only when the probe could not run.
 */
#include "client2/engine/win32/azure_probe.h"

#include <chrono>
#include <cstring>

#include "common/log.h"
#include "platform/crash_log.h"
#include "platform/dhcp_inform.h"

namespace {

constexpr uint8_t cloud_option = 245;
constexpr uint32_t max_retries = 5;
constexpr auto retry_pause = std::chrono::milliseconds(50);
// Each link's server gets two requests of this long.
constexpr uint32_t request_wait_ms = 1000;

} // namespace

// The return value says whether the links could be listed, not whether the option was found:
// silence on every link is still true, with found false.
bool azure_dhcp_probe(bool& found)
{
    found = false;
    std::vector<dhcp_link> links;
    if (!dhcp_links_list(links))
        return false;
    for (auto& link : links) {
        bool has = false;
        int err = dhcp_inform_option(link, cloud_option, request_wait_ms, has);
        // A timeout only means that no server answered, so it is not logged; after any error the
        // next link is still tried.
        if (err != 0 && err != ETIMEDOUT)
            log_printf("avc: dhcp on %s: %s\n", link.name.c_str(), strerror(err));
        if (err == 0 && has) {
            found = true;
            break;
        }
    }
    return true;
}

int azure_check_thread(azure_probe_state& avc, const azure_probe_fn& probe)
{
    bool found = false;
    bool ran = probe(found);
    avc.ready = ran && found;
    while (!ran) {
        // Counting from 0, the values 0 to 4 each allow a retry and 5 ends the loop, so the probe
        // runs at most six times.
        uint32_t taken = avc.retries++;
        if (taken >= max_retries)
            break;
        log_printf("avc: retry 2, [%u]\n", avc.retries);
        std::this_thread::sleep_for(retry_pause);
        ran = probe(found);
        avc.ready = ran && found;
    }
    if (ran) {
        if (found) {
            log_printf("avc: true 2\n");
            avc.is_cloud = true;
        } else {
            log_printf("avc: false 2\n");
            avc.ready = false;
            avc.is_cloud = false;
        }
    }
    avc.thread_running = false;
    return 0;
}

azure_probe_thread::~azure_probe_thread()
{
    join();
}

bool azure_probe_thread::start(azure_probe_state& avc, azure_probe_fn probe)
{
    // A finished thread stays joinable until join(), so a second start fails before then.
    if (thread_.joinable() || ended_.create(false) != 0)
        return false;
    ended_.reset();
    // Set before the thread exists; set later, it could overwrite the false that a quick check
    // stores.
    avc.thread_running = true;
    try {
        thread_ = std::thread([this, &avc, probe = std::move(probe)] {
            crash_hooks_install_thread();
            azure_check_thread(avc, probe);
            ended_.set();
        });
    } catch (const std::system_error& e) {
        log_printf("avc: cannot start the probe thread: %s\n", e.what());
        // No thread ran to clear the flag, so it is undone here.
        avc.thread_running = false;
        return false;
    }
    return true;
}

void azure_probe_thread::join()
{
    if (thread_.joinable())
        thread_.join();
}
