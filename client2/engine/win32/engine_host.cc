#include "client2/engine/win32/engine_host.h"

#include "client2/engine/win32/azure_probe.h"
#include "client2/engine/win32/computer_id.h"
#include "client2/engine/win32/crash_history.h"
#include "client2/engine/win32/domain_pause.h"
#include "client2/engine/win32/domain_role.h"
#include "client2/engine/win32/logon_poll.h"
#include "client2/engine/win32/netmon_win32.h"
#include "client2/engine/win32/os_short_name.h"
#include "netdev/netdev_job.h"
#include "platform/crash_log.h"
#include "platform/file_version.h"

#include <cstdio>

engine_host::engine_host(evl& loop)
    : engine_objects(config, state),
      engine_(loop, config, state, engine_parts{services}),
      server_(engine_.ipc(), [this] { return ipc_win32_settings(config); }, loop)
{
    engine_.ipc().set_server(&server_);
    engine_.set_crash_hook([](const std::string& folder, const std::string& version) {
        crash_log_install(folder, version, write_log_history);
    });
}

engine_host::~engine_host()
{
    // The server goes first; nothing of the engine's may reach it after.
    engine_.ipc().set_server(nullptr);
}

bool engine_host::start()
{
    // The tag carries the program's version, which the settings record
    // otherwise gets only from a load; the host's load may have been
    // skipped.
    file_version_read(config.version.data());
    engine_.set_version_tag(engine_version_tag(config));
    // Two of the host's own settings reach the virtual LAN and the adapter
    // jobs: the domains' adapters read theirs when they are built, the
    // bridge jobs take the value the host has loaded.
    engine_.vpn().set_reset_vdhcp(&config.reset_vdhcp);
    netdev_job_set_disable_bridge2(config.disable_bridge2);
    return engine_.start();
}

void engine_host::shutdown()
{
    engine_.shutdown();
    // Logged too, but a service's log is a file that its user may never
    // open: what this stop lost goes where the service manager keeps a
    // program's own words.
    if (!engine_.unsaved_at_stop().empty())
        fprintf(stderr, "tarnell-2: %s\n", engine_.unsaved_at_stop().c_str());
}

std::unique_ptr<netmon> win32_host_services::netmon_create(evl& loop)
{
    return std::make_unique<netmon_win32>(loop);
}

std::unique_ptr<logon_poller> win32_host_services::logon_poller_create(logon_events_cb* cb, std::function<bool()> online,
    evl& loop)
{
    return std::make_unique<logon_event_poll_cb>(cb, std::move(online), logon_events(), loop);
}

std::unique_ptr<azure_probe> win32_host_services::azure_probe_start(azure_probe_state& state)
{
    auto probe = std::make_unique<azure_probe_thread>();
    if (!probe->start(state))
        return nullptr;
    return probe;
}

bool win32_host_services::computer_guid_load(std::string& client_id, std::string& guid)
{
    return ::computer_guid_load(client_id, guid);
}

void win32_host_services::computer_guid_save(const std::string& client_id, const std::optional<std::string>& guid)
{
    ::computer_guid_save(client_id, guid);
}

std::string win32_host_services::computer_name() { return win32_get_computer_name(); }

bool win32_host_services::host_may_be_gateway(bool cloud_policy)
{
    return win32_check_domain_role(cloud_policy);
}

void win32_host_services::win32_pause_domains(vlan& v, bool pause) { ::win32_pause_domains(v, pause); }

bool win32_host_services::win32_tap_config_status(const vpn_domain& d, uint32_t core_bits, uint32_t& mask)
{
    return ::win32_tap_config_status(d, mask, core_bits);
}
