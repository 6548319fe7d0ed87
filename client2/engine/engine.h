#pragma once

// The engine: the one object that the host builds over a loop, the settings
// and the state. It owns the parts, one per subsystem, each in its own
// folder with its own state: the user-interface hub (ipc/), the server
// session (session/), the roster of networks, members and peers (roster/),
// the peer transport (transport/), the virtual LAN (vlan/) and the adapter
// layer (adapter/). Beside them, the rooms without a part of their own: the
// settings, state, key and per-peer files of the configuration folder
// (store/) and the updater with the cloud-host check (update/). The parts
// reach each other through one context (engine_ctx.h) and call each
// other's operations; none writes another's fields. The engine itself
// keeps the start and shutdown order, what it does with the update check's
// and the cloud-host check's results, their timers, and the carrying of
// settings changes to the parts. The interfaces beside it are the
// context's: what the engine does for its parts (engine_core.h), what the
// host serves (host_services.h) and who watches the exchanges with the
// peers (exchange_observer.h).
//
// The host gives it the pipe server, loads the settings and the state,
// calls `start`, turns the loop in turns of at most 60 s while `running`
// holds (a stop request wakes the loop at once), and calls `shutdown` once at the end. Everything here runs on the
// loop's thread without locks; worker threads only ever signal the loop.
//
// The files: engine.cc (construction, start, shutdown), engine_timers.cc,
// engine_apply_config.cc, engine_update_check.cc.

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/host_services.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/session/session_services.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/update/azure_check.h"
#include "client2/engine/update/updater.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/shared_peer_cfg.h"
#include "events/evl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class engine_config;
class engine_state;
class exchange_observer;
class ipc_server;

// What the host hands the engine besides the loop, the settings and the
// state: its services, and the subsystems that it builds itself. For a null
// subsystem the engine makes the product's form: the peer transport, the
// virtual LAN, the adapter layer over netdev/.
struct engine_parts {
    host_services& host;
    peer_transport* tun = nullptr;
    vlan* vpn = nullptr;
    adapter_layer* adp = nullptr;
    // Who watches the exchanges with the peers (tests); none in the product.
    exchange_observer* watch = nullptr;
};

class engine : public engine_core, public evl_cb, public updater_cb, public azure_check_cb {
public:
    engine(evl& loop, engine_config& cfg, engine_state& st, const engine_parts& parts);
    ~engine() override;
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // ---- Lifecycle (engine.cc) ------------------------------------------

    // Called once by the host on the loop thread. False: the engine cannot
    // run and the host ends the process.
    bool start();
    // Called once by the host after its loop has ended.
    void shutdown();
    // After the shutdown: what its last save could not write and so is lost
    // (the new account or login password, with the client id, and why),
    // for the host to print; empty when nothing is.
    const std::string& unsaved_at_stop() const { return unsaved_at_stop_; }

    // What the host hands in before `start`: the version tag of its
    // settings, and the hook that installs the crash handlers with the
    // configuration folder and the version tag (none in tests that run
    // inside a test program).
    using crash_hook = std::function<void(const std::string& folder, const std::string& version)>;
    void set_version_tag(std::string tag) { version_tag_ = std::move(tag); }
    const std::string& version_tag() const override { return version_tag_; }
    void set_crash_hook(crash_hook hook) { crash_hook_ = std::move(hook); }

    engine_config& cfg;
    engine_state& st;

    // The start has completed; never cleared.
    bool running() const { return running_; }

    // ---- The parts -----------------------------------------------------------

    ipc_hub& ipc() { return ipc_; }
    server_session& ses() { return ses_; }
    roster& ros() { return ros_; }
    peer_transport& tun() { return tun_; }
    vlan& vpn() { return vpn_; }
    adapter_layer& adp() { return adp_; }
    engine_ctx& ctx() { return ctx_; }

    // ---- Applying settings changes (engine_apply_config.cc) --------------

    // After the set-config request has assigned the received record to
    // `cfg`: carries the change from `old` to the servers, the peers and the
    // state. 1 applied; 4 or 7 applied except the IPv6 bits of Core.Bits,
    // which are put back to their old values (4: 0x80 without 0x20; 7: IPv6
    // asked for but not on in the system). With apply false: 1, nothing done.
    uint8_t apply_config(const engine_config& old, bool apply) override;
    // After a peer's own settings changed from `old` to `now` (both
    // resolved against the defaults): re-services its tunnel, starting a new
    // key exchange when the authentication changed, moves it to its VPN
    // domain and sends its record when that changed. An unknown id is an
    // assertion.
    void apply_peer_cfg(const std::string& id, const shared_peer_cfg& now, const shared_peer_cfg& old) override;
    // After the servers changed the account policy bits (st.bits2) from
    // `old_bits2`: forces the settings that a managed account dictates and,
    // on becoming managed, resets every peer's own overrides. Sets `changed`
    // when a setting changed; the caller saves and tells the clients.
    void apply_account_bits(uint32_t old_bits2, bool& changed) override;

    // ---- Timers (engine_timers.cc) ---------------------------------------

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    evl_timer upd_periodic{this};
    evl_timer upd_once{this};
    evl_timer save_retry{this}; // saves again while the settings are unsaved
    static constexpr uint32_t save_retry_ms = 60000;

    // ---- Update check and cloud-host check (engine_update_check.cc) ------

    // The next automatic check time from Update.LastUpdTime.
    void schedule_update_check();
    // Starts a version check; true when the updater took it.
    bool check_update(bool automatic, bool weekly) override;
    // Starts the download of the package that the last version check found
    // (st.update_package); false without an updater or when it does not
    // start.
    bool fetch_update_package() override;
    // Replaces the updater (the start makes the product's; tests hand in
    // their own or none) and returns the one it had.
    std::unique_ptr<updater> set_updater(std::unique_ptr<updater> u);
    void on_updater_status(updater* u, const updater_status& status) override;
    void on_avc_res(azure_check* check) override;
    // The cloud-host check has finished and the account's marker is set:
    // this machine may not be a gateway.
    bool cloud_policy() const override { return avc.done && avc.amn_marker; }
    // The cloud-host check, which the start begins.
    const azure_check& cloud_check() const override { return avc; }
    // Starts the check over Core.AMN and Avc.FallbackUrl (the start does;
    // a test that changed them starts it again); stopping it leaves a
    // probe thread that still runs to end by itself (the shutdown does).
    void start_cloud_check();
    void stop_cloud_check() { avc.stop(); }
    // Takes the check as finished with these answers, as though the probe
    // had found them (tests that need the cloud policy without a probe).
    void assume_cloud_check(bool is_cloud, bool amn_marker);
    // The check's result came between the synchronisation and going online:
    // the session sends it on going online. Taking it clears the mark.
    bool cloud_report_waits() const { return avc_pending_; }
    bool take_cloud_report() override { return std::exchange(avc_pending_, false); }

private:
    // The identity file was written: the state no longer says that the
    // account or login password is not saved, and the clients learn so.
    void identity_saved();
    void report_unsaved_identity();

    std::string version_tag_;
    std::string unsaved_at_stop_;
    crash_hook crash_hook_;
    bool running_ = false;
    std::unique_ptr<updater> upd;
    azure_check avc;
    bool avc_pending_ = false;
    // The product's forms of the subsystems the host did not hand in.
    std::unique_ptr<peer_transport> own_tun_;
    std::unique_ptr<vlan> own_vpn_;
    std::unique_ptr<adapter_layer> own_adp_;
    // What the parts below the session ask of it: built before the context
    // that hands it to them, it looks at the session only when called.
    session_services ses_services_;
    // Built before the parts that keep a reference to it, so it only takes
    // their addresses and calls nothing of them.
    engine_ctx ctx_;
    peer_transport& tun_;
    vlan& vpn_;
    adapter_layer& adp_;
    ipc_hub ipc_;
    server_session ses_;
    // Last, so that the peers go first, while the parts that their links
    // and domains live in are still there.
    roster ros_;
};

// What the start does with the level to Core.Bits, the state's Bits and
// the state's IPv6Cfg, changed in place; the result says what to log.
struct ipv6_mode {
    uint32_t core_bits;
    uint32_t state_bits;
    uint8_t ipv6_cfg;
};
enum class ipv6_change { none, auto_enabled, reverted, cleared };
ipv6_change ipv6_apply_level(uint8_t level, ipv6_mode& m);
