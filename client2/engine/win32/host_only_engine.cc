/*
 * Runs the host's monitors on the event loop and writes what they report to the log. Start opens
 * the loop first, since the monitors report through it; a monitor that fails to start is done
 * without, and only a failed loop makes start fail. Shutdown takes the monitors down before it
 * saves.
 */
#include "client2/engine/win32/host_only_engine.h"

#include <cstdio>

#include "client2/engine/win32/engine_log.h"
#include "client2/engine/win32/logon_poll.h"
#include "client2/engine/win32/netmon.h"
#include "common/log.h"
#include "platform/crash_log.h"
#include "platform/file_version.h"

namespace {

// The crash record's tail: the log's last writes, oldest first. Runs inside
// the failing process: no allocation, no lock.
void write_log_history(int fd)
{
    crash_log_put(fd, "[log history]\n");
    log_history& h = engine_log_history();
    for (uint32_t i = 0; i < h.size(); ++i)
        crash_log_put(fd, h.entry(i));
}

} // namespace

host_only_engine::host_only_engine() : engine_objects(config, state) {}

host_only_engine::~host_only_engine()
{
    // Still registered when no shutdown ran and the probe has not reported; the loop must not keep
    // a pointer to this member.
    if (probe_reg_.registered())
        loop().obj_unwatch(probe_reg_);
}

bool host_only_engine::start()
{
    if (!evl_init())
        return false;
    log_printf("eng: the engine core is not built; the host runs its monitors only\n");
    uint32_t v[4];
    file_version_read(v);
    // Four 32-bit numbers need at most 4 * 10 digits, 3 dots and the end byte: 44.
    char version[48];
    snprintf(version, sizeof version, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    crash_log_install(config_dir(), version, write_log_history);
    netmon_ = std::make_unique<netmon>();
    if (!netmon_->start(this))
        netmon_.reset();
    logon_events().set_last(true);
    // Set before the forced poll below, so that its report reaches this object.
    logon_events().set_cb(this);
    logon_timer_ = std::make_unique<logon_event_poll_cb>([] { return true; });
    logon_events_poll(true);
    if (probe_.start(avc_)) {
        probe_reg_.handle = probe_.fd();
        loop().obj_watch(probe_reg_);
    }
    running_ = true;
    return true;
}

void host_only_engine::shutdown()
{
    netmon_.reset();
    logon_timer_.reset();
    // Cleared before config_save, whose hook polls the logon state once more.
    logon_events().set_cb(nullptr);
    if (probe_reg_.registered())
        loop().obj_unwatch(probe_reg_);
    probe_.join();
    state_save();
    config_save();
    log_printf("eng: stopped\n");
}

void host_only_engine::on_signal(evl_obj&)
{
    // Unwatched first, as the probe reports once; joined before the flags it was started with are
    // read.
    loop().obj_unwatch(probe_reg_);
    probe_.join();
    log_printf("eng: cloud host: %s\n", avc_.cloud_host ? "yes" : "no");
}

void host_only_engine::power_suspend() { log_printf("ses: power_suspend\n"); }
void host_only_engine::power_resume() { log_printf("ses: power_resume\n"); }
void host_only_engine::on_ip_change() { log_printf("eng: an address changed\n"); }
void host_only_engine::on_rt_change() { log_printf("eng: the routing table changed\n"); }

void host_only_engine::on_logon_event(bool logged_on)
{
    log_printf("eng: %s\n", logged_on ? "a user is logged on" : "no user is logged on");
}
