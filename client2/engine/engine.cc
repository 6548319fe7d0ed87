#include "client2/engine/engine.h"

#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/ipc/ipc_server.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/cfg_secret.h"
#include "common/log.h"
#include "platform/ipv6_state.h"

#include <cstdlib>
#include <ctime>
#include <openssl/ssl.h>

namespace {

// The periodic update check never runs more often than this.
constexpr uint64_t min_lock_interval = 3600;
// How long after start a stale update check is made up for.
constexpr uint32_t upd_once_delay_ms = 120000;
// The last update check must be this old before the one-shot check runs.
constexpr uint64_t upd_once_min_age = 90;

constexpr uint32_t core_bit_ipv6 = 0x20;
constexpr uint32_t core_bit_ipv6_only = 0x80;

} // namespace

ipv6_change ipv6_apply_level(uint8_t level, ipv6_mode& m)
{
    if (level == 3 && m.ipv6_cfg == 0) {
        m.core_bits |= core_bit_ipv6;
        m.ipv6_cfg = 1;
        return ipv6_change::auto_enabled;
    }
    if (level == 1 || level == 2) {
        bool was_on = m.core_bits & core_bit_ipv6;
        m.core_bits &= ~(core_bit_ipv6 | core_bit_ipv6_only);
        m.state_bits &= ~(core_bit_ipv6 | core_bit_ipv6_only);
        return was_on ? ipv6_change::reverted : ipv6_change::cleared;
    }
    return ipv6_change::none;
}

engine::engine(evl& loop, engine_config& cfg, engine_state& st, const engine_parts& parts)
    : evl_cb(loop),
      cfg(cfg),
      st(st),
      avc(parts.host, loop),
      own_tun_(parts.tun ? nullptr : std::make_unique<peer_transport>(loop)),
      own_vpn_(parts.vpn ? nullptr : std::make_unique<vlan>()),
      own_adp_(parts.adp ? nullptr : std::make_unique<adapter_layer_netdev>()),
      ses_services_(st, ses_),
      ctx_{loop, cfg, st, parts.host, *this, ipc_, ipc_, ses_, ses_services_, ses_services_, ses_services_, ros_, ros_,
          parts.tun ? *parts.tun : *own_tun_, parts.vpn ? *parts.vpn : *own_vpn_,
          parts.vpn ? *parts.vpn : *own_vpn_, parts.vpn ? *parts.vpn : *own_vpn_,
          parts.adp ? *parts.adp : *own_adp_, parts.watch},
      tun_(ctx_.tun),
      vpn_(ctx_.vpn),
      adp_(ctx_.adp),
      ipc_(ctx_),
      ses_(ctx_),
      ros_(ctx_)
{
    tun_.attach(ctx_);
    vpn_.attach(ctx_);
    cfg.on_id_written = [this] { identity_saved(); };
}

engine::~engine()
{
    // A client's teardown tells the session and the roster to forget it, so
    // it happens here, while they are still there, and not in the hub's own
    // destructor, which runs after theirs.
    ipc_.drop_clients();
    cfg.on_id_written = nullptr;
}

bool engine::start()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (!cfg.load())
        return false;
    // Rewrites the file in the current format before anything else.
    cfg.save();

    if (crash_hook_)
        crash_hook_(cfg.config_dir, version_tag_);

    log_printf("starting up ..\n");
    log_printf("sys: version %s\n", version_tag_.c_str());
    log_printf("sys: os %s\n", cfg.os_desc.c_str());

    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    if (!st.load())
        return false;

    if (!cfg.username.empty() && st.create_acc) {
        log_printf("sys: hmm, still have user id '%s'\n", cfg.username.c_str());
        st.create_acc = false;
        st.reconnect = true;
    }

    uint8_t supported = 0, installed = 0;
    bool probe_ok = get_ipv6_stack_state(supported, installed);
    uint8_t level = ipv6_support_level(probe_ok, supported, installed);
    log_printf("vpn: IPv6 support is: %d\n", level);
    st.ipv6_level = level;
    ipv6_mode mode{cfg.core_bits, st.bits, st.ipv6_cfg};
    switch (ipv6_apply_level(level, mode)) {
    case ipv6_change::auto_enabled:
        log_printf("vpn: auto-enable IPv6 support\n");
        break;
    case ipv6_change::reverted:
        log_printf("vpn: revert back to IPv4 only mode\n");
        break;
    default:
        break;
    }
    cfg.core_bits = mode.core_bits;
    st.bits = mode.state_bits;
    st.ipv6_cfg = mode.ipv6_cfg;

    vpn_.vpn_info().update_own_vpn_addr(false);

    if (!loop().initialised() && !loop().init())
        return false;
    if (!ipc_.start())
        return false;
    st.status = STATUS_started;
    arm(loop(), save_retry, save_retry_ms);

    start_cloud_check();

    log_printf("sys: initializing vpn domains, vpn-reinstall = %d ..\n", cfg.vpn_reinstall ? 1 : 0);
    for (auto& [name, dcfg] : cfg.vpn) {
        if (cfg.vpn_reinstall && dcfg.roaming)
            dcfg.deferred = true;
        else if (!dcfg.deferred)
            vpn_.add_vpn_domain(name, cfg.vpn_reinstall);
    }
    if (cfg.vpn_reinstall) {
        cfg.vpn_reinstall = false;
        cfg.save();
    }

    st.relay_limit = cfg.enc_rate_limit;
    st.tuning[1] = cfg.rx_rate_limit;
    tun_.start(st.relay_limit);
    upd = updater_create(this, cfg, loop());
    ses_.start();

    running_ = true;

    schedule_update_check();
    if (cfg.lock_upd_interval < min_lock_interval) {
        ASSERT(cfg.lock_upd_interval >= min_lock_interval);
        cfg.lock_upd_interval = min_lock_interval;
        cfg.save();
    }
    uint64_t now = static_cast<uint64_t>(loop().now_sec());
    if (cfg.last_upd_time + cfg.lock_upd_interval < now)
        arm(loop(), upd_once, upd_once_delay_ms);
    arm(loop(), upd_periodic, setting_interval("Update.LockUpdInterval", cfg.lock_upd_interval, 1000));

    if (!cfg.auto_login && !st.reconnect)
        return true;
    // Without the account's login password, which was not kept, the login
    // waits there for the user's: the user interfaces ask for it at the
    // power button, and a login with none would only be refused at every
    // start.
    ses_.connmgr_go_online(true);
    return true;
}

void engine::shutdown()
{
    stop_cloud_check();

    ses_.go_offline({.login_on_relaunch = st.state != STATE_offline, .on_shutdown = true});

    while (tun_.upnp().upnp_terminating())
        loop().run_once(500);

    ses_.shutdown();

    loop().unwatch_all(*this);
    loop().unwatch_all(ipc_);
    loop().unwatch_all(ses_);
    loop().unwatch_all(tun_);

    ipc_.shutdown();

    vpn_.clear();

    upd.reset();

    st.save();
    cfg.save();
    report_unsaved_identity();
}

void engine::identity_saved()
{
    constexpr uint8_t unsaved = STATUS_account_unsaved | STATUS_login_pass_unsaved;
    if (!(st.status & unsaved))
        return;
    if (st.status & STATUS_account_unsaved)
        log_printf("cfg: the new account %s is saved after all\n", cfg.username.c_str());
    else
        log_printf("cfg: the new login password of %s is saved after all\n", cfg.username.c_str());
    st.status &= ~unsaved;
    ipc_.ipc_set_state();
}

// The last save could not write what the session's failed saves left out:
// this stop loses it, and whoever stops the engine must learn so, with the
// client id that the servers now know.
void engine::report_unsaved_identity()
{
    std::string what;
    if (st.status & STATUS_account_unsaved)
        what = "the new account " + cfg.username;
    else if (st.status & STATUS_login_pass_unsaved)
        what = "the new login password of " + cfg.username;
    else
        return;
    unsaved_at_stop_ = what + " is not saved: cannot write the settings folder " + cfg.config_dir + ": " + cfg.id_error;
    log_printf("sys: %s\n", unsaved_at_stop_.c_str());
}

void engine::on_timer(evl_timer& t)
{
    if (&t == &upd_periodic) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.next_update_check < now && cfg.update_auto)
            check_update(true, true);
        arm(loop(), upd_periodic, setting_interval("Update.LockUpdInterval", cfg.lock_upd_interval, 1000));
    } else if (&t == &upd_once) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.last_upd_time + upd_once_min_age < now && cfg.update_auto)
            check_update(true, false);
        loop().timer_cancel(t);
    } else if (&t == &save_retry) {
        if (cfg.unsaved)
            cfg.save();
    } else {
        ASSERT(!"unknown engine timer");
    }
}
