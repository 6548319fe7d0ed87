#pragma once

// The engine program's engine: the engine core over the host's settings and
// state objects (win32_config, win32_state), with the control socket's
// server, the version tag and the crash log with the log history. The
// process entry drives it through engine_iface on the main thread, which
// turns the loop. One per process, built before the entry looks at its
// options.
//
// engine_host.cc also defines the host services that the engine gets by
// reference (win32_host_services: the network-change monitor, the logon
// poller, the cloud-host probe thread and the gateway policy).

#include "client2/engine/engine.h"
#include "client2/engine/win32/engine_objects.h"
#include "client2/engine/win32/ipc_win32.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"

// The host services of the engine program.
class win32_host_services : public host_services {
public:
    std::unique_ptr<netmon> netmon_create(evl& loop) override;
    std::unique_ptr<logon_poller> logon_poller_create(logon_events_cb* cb, std::function<bool()> online,
        evl& loop) override;
    bool host_may_be_gateway(bool cloud_policy) override;
    std::unique_ptr<azure_probe> azure_probe_start(azure_probe_state& state) override;
    void win32_pause_domains(vlan& v, bool pause) override;
    bool win32_tap_config_status(const vpn_domain& d, uint32_t core_bits, uint32_t& mask) override;
    bool computer_guid_load(std::string& client_id, std::string& guid) override;
    void computer_guid_save(const std::string& client_id, const std::optional<std::string>& guid) override;
    std::string computer_name() override;
};

// Built before engine_objects and the engine, which refer to them.
struct engine_host_objects {
    win32_config config;
    win32_state state{config};
    win32_host_services services;
};

class engine_host : private engine_host_objects, public engine_objects {
public:
    explicit engine_host(evl& loop = evl_default());
    ~engine_host() override;
    engine_host(const engine_host&) = delete;
    engine_host& operator=(const engine_host&) = delete;

    bool start() override;
    void shutdown() override;
    bool running() override { return engine_.running(); }

    void power_suspend() override { engine_.ses().power_suspend(); }
    void power_resume() override { engine_.ses().power_resume(); }

private:
    engine engine_;
    ipc_win32 server_;
};
