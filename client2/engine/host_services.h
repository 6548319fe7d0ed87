#pragma once

// What the engine core needs of its host: the network-change monitor, the
// logon-event poller, the power events, the cloud-host probe and the
// gateway policy of the machine. The server session implements the three callback interfaces;
// the host's monitors call them on the loop thread, so the session needs no
// locks for them. The host hands the engine a `host_services` object; the
// engine program's is win32_host_services (client2/engine/win32), tests may
// pass their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class azure_probe;
class evl;
class vlan;
class vpn_domain;
struct azure_probe_state;

class netmon_cb {
public:
    virtual ~netmon_cb() = default;
    // An IPv4 or IPv6 address of the machine was added or removed.
    virtual void on_ip_change() = 0;
    // The IPv4 routing table changed.
    virtual void on_rt_change() = 0;
};

// Owned by the engine; its callback may delete it.
class netmon {
public:
    virtual ~netmon() = default;
    // False when the notifications cannot be started; the engine then goes
    // on without a monitor.
    virtual bool start(netmon_cb* cb) = 0;
};

class logon_events_cb {
public:
    // Some user is logged on (true) or none is (false); also on a forced poll
    // when nothing changed. This interface has this one slot only.
    virtual void on_logon_event(bool logged_on) = 0;

protected:
    ~logon_events_cb() = default;
};

// While it exists, cb is the process's receiver of logon events; its
// destruction removes it.
class logon_poller {
public:
    virtual ~logon_poller() = default;
    // Polls the logged-on state now; reports it to the callback when it
    // changed or, with `force`, in any case.
    virtual void poll(bool force) = 0;
};

class power_cb {
public:
    virtual ~power_cb() = default;
    // The machine is about to suspend (or enter standby).
    virtual void power_suspend() = 0;
    // The machine woke up again.
    virtual void power_resume() = 0;
};

class host_services {
public:
    virtual ~host_services() = default;
    // The host's monitor on the engine's loop, not yet started.
    virtual std::unique_ptr<netmon> netmon_create(evl& loop) = 0;
    // Polls every 30000 ms from a timer of its own while `online` says that
    // the session is online, and reports changes to cb; the remembered
    // state starts as logged on.
    virtual std::unique_ptr<logon_poller> logon_poller_create(logon_events_cb* cb, std::function<bool()> online,
        evl& loop) = 0;
    // Whether this machine may act as the gateway of a roaming network: not
    // while it is a member of a directory domain, and not when
    // `cloud_policy` (the cloud-host check has finished and the account's
    // marker is set). Blocks briefly. Loop thread.
    virtual bool host_may_be_gateway(bool cloud_policy) = 0;
    // Sets `thread_running` and starts the cloud-host probe thread over
    // `state` (update/azure_check.h), which must outlive the returned object; null
    // when the thread cannot be started. Loop thread.
    virtual std::unique_ptr<azure_probe> azure_probe_start(azure_probe_state& state) = 0;
    // Around an adapter installation: pause (true) disables every domain of
    // the virtual LAN past VPN_disabled once and locks it; resume (false)
    // unlocks those and enables the ones their settings want up.
    virtual void win32_pause_domains(vlan& v, bool pause) = 0;
    // The differences between a domain's adapter as the system configured
    // it and what the domain expects (bits of TAPS_*, 0 none); true when
    // there are none; `core_bits` (Core.Bits) says whether IPv6 is on. Loop thread.
    virtual bool win32_tap_config_status(const vpn_domain& d, uint32_t core_bits, uint32_t& mask) = 0;
    // The computer's identity that the session reports after a login: the
    // stored GUID text and the client id that stored it (true when they
    // could be read, the GUID may be empty), storing them, and the
    // computer's name.
    virtual bool computer_guid_load(std::string& client_id, std::string& guid) = 0;
    virtual void computer_guid_save(const std::string& client_id, const std::optional<std::string>& guid) = 0;
    virtual std::string computer_name() = 0;
};
