#include "client2/engine/engine.h"

#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/engine_config.h"
#include "client2/engine/engine_state.h"
#include "client2/engine/ipc_peer.h"
#include "client2/engine/ipc_server.h"
#include "client2/engine/session_state.h"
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

constexpr uint32_t core_bit_ipv6 = 0x20;
constexpr uint32_t core_bit_ipv6_only = 0x80;

} // namespace

uint8_t ipv6_support_level(bool probe_ok, uint8_t supported, uint8_t installed)
{
    if (!probe_ok)
        return 0;
    if (!supported)
        return 1;
    return installed ? 3 : 2;
}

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

engine::engine(evl& loop, engine_config& cfg, engine_state& st)
    : evl_cb(loop), cfg(cfg), st(st), web_list(std::make_unique<web_request>(loop, this, &cfg)), avc(loop)
{
}

engine::~engine()
{
    // Nothing that reports to the engine may outlive it.
    close_io();
    resolv_cancel(this);
    proxy_info_job_cancel(this);
    http_get_cancel(this);
    secret_wipe(server_secret);
    secret_wipe(pending_pass);
    // Clients outlive the engine only in a host that did not shut down;
    // their back pointers must not dangle.
    while (!ipc_peers.empty())
        ipc_del_client(*ipc_peers.begin());
}

bool engine::start()
{
    remote_test_versions.insert(1);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (!cfg.load())
        return false;
    // Rewrites the file in the current format before anything else.
    cfg.save();

    if (install_crash_handler)
        install_crash_handler(cfg.config_dir, version_tag);

    log_printf("starting up ..\n");
    log_printf("sys: version %s\n", version_tag.c_str());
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

    update_own_vpn_addr(false);

    if (!loop().initialised() && !loop().init())
        return false;
    if (!server || !server->listen())
        return false;

    st.status = 1;
    arm(stats, setting_interval("Priv.LinkStats", cfg.link_stats));

    avc_sync_sent = false;
    log_printf("avc: start\n");
    avc.start(this, cfg.amn, cfg.avc_url);

    log_printf("sys: initializing vpn domains, vpn-reinstall = %d ..\n", cfg.vpn_reinstall ? 1 : 0);
    for (auto& [name, dcfg] : cfg.vpn) {
        if (cfg.vpn_reinstall && dcfg.roaming)
            dcfg.reinstall = true;
        else if (!dcfg.reinstall)
            add_vpn_domain(name, cfg.vpn_reinstall);
    }
    if (cfg.vpn_reinstall) {
        cfg.vpn_reinstall = false;
        cfg.save();
    }

    monitor = netmon_create(loop());
    if (monitor && !monitor->start(this))
        monitor.reset();

    relay_limiter = rate_limiter{};
    relay_limiter.rate = st.relay_limit;

    upd = updater_create(this, nullptr, loop());
    conn_manager = std::make_unique<conn_mgr_dummy>(this, loop());

    log_printf("lge: init_logon_events\n");
    log_printf("lge: init win32 poll logon events\n");
    logon = logon_poller_create(this, [this] { return st.state == STATE_online; }, loop());

    running = true;

    schedule_update_check();
    if (cfg.lock_upd_interval < min_lock_interval) {
        ASSERT(cfg.lock_upd_interval >= min_lock_interval);
        cfg.lock_upd_interval = min_lock_interval;
        cfg.save();
    }
    uint64_t now = static_cast<uint64_t>(loop().now_sec());
    if (cfg.last_upd_time + cfg.lock_upd_interval < now)
        arm(upd_once, upd_once_delay_ms);
    arm(upd_periodic, setting_interval("Update.LockUpdInterval", cfg.lock_upd_interval, 1000));

    if (cfg.auto_login || st.reconnect)
        connmgr_go_online(true);
    return true;
}

void engine::shutdown()
{
    avc.stop();

    go_offline(false, false, st.state != STATE_offline, true);

    while (upnp.terminating)
        loop().run_once(500);

    log_printf("lge: closing win32 poll logon events\n");
    logon.reset();

    loop().unwatch_all(*this);

    if (server)
        server->close();

    domains.clear();

    upd.reset();
    conn_manager.reset();

    st.save();
    cfg.save();
}
