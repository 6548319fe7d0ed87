// A domain's configuration, enabling and disabling, and the results of its
// adapter and of its adapter jobs: the domain's state machine.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/engine_timers.h"
#include "common/log.h"
#include "crypto/random.h"
#include "common/text_forms.h"

namespace {

// The state's Bits: IPv4 off, IPv6 on.
constexpr uint32_t bits_ip4_off = 0x80;
constexpr uint32_t bits_ip6_on = 0x20;
// The fifth failed configuration in a row leaves the domain in error.
constexpr uint32_t config_failure_limit = 5;

} // namespace

// The table is indexed by `st - 1`, so its order must follow the enum without gaps: VPN_disabled
// is 5 and reads names[4]. A state added to the enum needs its name at the same place here, and
// the range check needs the new last state.
const char* vpn_state_name(uint32_t st)
{
    static const char* const names[] = {"VPN_creating", "VPN_bridging", "VPN_deleting", "VPN_created",
                                        "VPN_disabled", "VPN_disabling", "VPN_down", "VPN_opening",
                                        "VPN_setting_up", "VPN_config_err", "VPN_up"};
    return st >= VPN_creating && st <= VPN_up ? names[st - 1] : "?!";
}

vpn_domain::vpn_domain(const std::string& name, std::unique_ptr<tapdev> tap, vpn_domain_cb* cb, engine_ctx& ctx)
    : evl_cb(ctx.loop), name(name), cb(cb), ctx_(ctx), tap_(std::move(tap))
{
    retry_timer.interval = setting_interval("Ipc.TapOpenDelay", ctx.cfg.tap_open_delay, 1000);
}

vpn_domain::~vpn_domain()
{
    // The timer is a member of this object, so it must leave the loop before the object goes.
    loop().timer_cancel(retry_timer);
    ASSERT(peers.empty());
    for (vpn_peer* p : peers) {
        p->domain = nullptr;
        delete p;
    }
    release_services();
    tap_->close();
}

// The callback runs inside this call, after the new value is stored, so it may read `state` and
// may call back into the domain. Setting the current state again reports nothing.
void vpn_domain::set_state(uint32_t st)
{
    if (st == state)
        return;
    state = st;
    if (cb)
        cb->on_state(this, st);
}

// Takes one of four courses: layer 3, layer 2, roaming member or gateway. States above VPN_opening
// mean that the adapter is open and can be configured now; below that, the settings are only kept.
void vpn_domain::config(const vpn_domain_cfg& c, std::set<std::string>* clients)
{
    log_printf("dbg: vpn_domain::config - [%s]\n", name.c_str());
    // The previous settings are copied before they are overwritten: the mode switches below and
    // the gateway's pool depend on what changed.
    const vpn_domain_cfg old = cfg;
    cfg = c;
    roaming = c.roaming;
    gateway = c.gateway;
    network_id = c.net_id;

    // An adapter gets its MAC when it is enabled, which on a first start
    // is before the servers have told this client its virtual address:
    // every new installation would keep 7A:79:00:00:00:00, and two of them
    // in a layer-2 domain would clash. An open adapter takes the address's
    // MAC as soon as it is known.
    if (!cfg.roaming && state > VPN_opening) {
        mac_addr want;
        compute_mac(want.data());
        // `mac_` follows only a successful change, so after a failure the next config finds the
        // difference again and retries.
        if (want != mac_ && tap_->set_mac(want.data()))
            mac_ = want;
    }
    if (!cfg.roaming && !cfg.l2) {
        broadcast = (cfg.ip4 & cfg.mask) | ~cfg.mask;
        if (old.l2)
            log_printf("vpn: switched [%s] domain into L3 mode, %s/%s\n", name.c_str(), ip4_to_text(cfg.ip4).c_str(),
                       ip4_to_text(cfg.mask).c_str());
        ip4_on = !(ctx_.st.bits & bits_ip4_off);
        ip6_on = (ctx_.st.bits & bits_ip6_on) != 0;
        addr = cfg.ip4;
        mask = cfg.mask;
        addr6 = cfg.ip6;
        prefix6 = cfg.prefix;
        if (state > VPN_opening) {
            // The state comes before the request, because on_tap_config drops a result that finds
            // any other state.
            set_state(VPN_setting_up);
            tap_->config(cfg.ip4, cfg.mask, cfg.ip6, cfg.prefix);
        }
        return;
    }
    if (!cfg.roaming) {
        if (!old.l2) {
            if (state > VPN_opening)
                tap_->release();
            log_printf("vpn: switched [%s] domain into L2 mode\n", name.c_str());
        }
        addr = 0;
        mask = 0;
        return;
    }
    // A gateway's addresses come from its bridged LAN and its members'
    // from its address source; a member is configured with its lease as
    // the address translation renumbered it.
    if (!cfg.gateway) {
        broadcast = 0;
        // This has to run before the block below, which gives the adapter the `addr` and `mask`
        // worked out here.
        nat_resolve();
        if (state > VPN_opening) {
            tap_conf tc;
            tc.opts_flag = 0;
            tc.ip = addr;
            tc.mask = mask;
            tc.domain = cfg.lease_domain;
            tc.dns = cfg.lease_dns;
            tc.nbt_type = cfg.lease_nbt_node;
            tc.nbt_ns = cfg.lease_nbt_servers;
            log_printf("vpn: setting up [%s] domain, %s/%s\n", name.c_str(), ip4_to_text(addr).c_str(),
                       ip4_to_text(mask).c_str());
            set_state(VPN_setting_up);
            tap_->config(tc);
        }
        return;
    }
    config_pool(old.lan_dhcp, clients);
}

void vpn_domain::compute_mac(uint8_t mac[6]) const
{
    const uint32_t v = ctx_.st.vip4_addr;
    if (!cfg.roaming) {
        mac[0] = 0x7a;
        mac[1] = 0x79;
        for (int i = 0; i < 4; i++)
            mac[2 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        return;
    }
    for (int i = 0; i < 3; i++)
        mac[i] = VPN_roam_oui[i];
    // Without a virtual address the low bytes would be zero on every such computer, so random ones
    // keep the adapters apart. Each call draws new ones.
    if (v == 0) {
        random_bytes(mac + 3, 3);
        return;
    }
    for (int i = 0; i < 3; i++)
        mac[3 + i] = static_cast<uint8_t>(v >> (16 - 8 * i));
}

void vpn_domain::enable()
{
    log_printf("dbg: enable(%s), locked: %d\n", name.c_str(), locked ? 1 : 0);
    // Each call starts a new series of open attempts, even when the lock stops it from going
    // further.
    open_retries_ = 0;
    if (locked)
        return;
    switch (state) {
    case VPN_deleting:
        return;
    // A job is still running on the adapter. The request is not stored here, so enable has to be
    // called again once the job has ended.
    case VPN_creating:
    case VPN_bridging:
    case VPN_disabling:
        log_printf("vpn: delay enabling domain [%s] ..\n", name.c_str());
        return;
    case VPN_created:
    case VPN_disabled:
    case VPN_down:
        break;
    default:
        ASSERT(state <= VPN_down);
        return;
    }
    // on_set_tapdev opens the adapter only in this state, so it is set before the job starts.
    set_state(VPN_opening);
    log_printf("vpn: enabling [%s] domain ..\n", name.c_str());
    uint8_t mac[6];
    compute_mac(mac);
    tap_->set_mac(mac);
    ctx_.adp.set_tapdev(loop(), tap_->name(), true, this);
}

void vpn_domain::disable()
{
    log_printf("dbg: disable(%s), locked: %d\n", name.c_str(), locked ? 1 : 0);
    // A retry left pending would start another enabling job. Timer and failure count are cleared
    // even when the domain is locked.
    loop().timer_cancel(retry_timer);
    config_failures_ = 0;
    if (locked)
        return;
    log_printf("vpn: disabling [%s] domain ..\n", name.c_str());
    release_services();
    // VPN_opening is included because a gateway's adapter is already open in that state while its
    // probe runs.
    if (state >= VPN_opening)
        tap_->close();
    set_state(VPN_disabling);
    ctx_.adp.set_tapdev(loop(), tap_->name(), false, this);
}

void vpn_domain::release_services()
{
    release_pool();
    gw_.release();
}

void vpn_domain::set_bridging()
{
    log_printf("dbg: domain [%s] in %s before setup bridge\n", name.c_str(), vpn_state_name(state));
    set_state(VPN_bridging);
}

bool vpn_domain::unbridge(const std::string& bridge)
{
    // A domain being deleted keeps its state, so that the bridge job cannot make it look usable
    // again and enable still refuses it.
    if (state != VPN_deleting) {
        log_printf("dbg: domain [%s] in %s before setup bridge\n", name.c_str(), vpn_state_name(state));
        set_state(VPN_bridging);
    }
    return ctx_.adp.del_bridge(loop(), tap_->name(), bridge, this);
}

void vpn_domain::created()
{
    if (!ASSERT(state == VPN_creating || state == VPN_bridging))
        return;
    set_state(VPN_created);
}

void vpn_domain::set_creating()
{
    if (!ASSERT(state == VPN_disabled))
        return;
    set_state(VPN_creating);
}

void vpn_domain::set_deleting()
{
    // The old state tells whether the adapter may be open, so it is tested before it is replaced.
    if (state > VPN_down)
        tap_->close();
    set_state(VPN_deleting);
}

void vpn_domain::on_set_tapdev(const std::string& desc, bool up, bool ok)
{
    log_printf("vpn: on_set_tapdev(%s, %d) -> %s\n", desc.c_str(), up ? 1 : 0, ok ? "ok" : "failed");
    if (!ASSERT(tap_->name() == desc))
        return;
    if (!up) {
        // The state changes before the callback, so an enable called from on_disabled is accepted.
        // A failed job ends here too, and only `ok` tells the callback.
        set_state(VPN_disabled);
        if (cb)
            cb->on_disabled(this, ok);
        return;
    }
    // An enabling job that a disable or a deletion overtook opens nothing.
    if (state != VPN_opening)
        return;
    if (!tap_->init(this)) {
        open_retries_++;
        // The first attempt is not a retry: with a limit of 3, the fourth failure gives up.
        // Between attempts the state stays VPN_opening, which on_timer requires.
        if (open_retries_ <= ctx_.cfg.tap_open_retry_num) {
            log_printf("vpn: tap open in [%s] domain failed, retry %u\n", name.c_str(), open_retries_);
            loop().timer_set(retry_timer);
        } else {
            log_printf("vpn: tap open in [%s] domain failed %u times, giving up\n", name.c_str(), open_retries_);
            set_state(VPN_down);
        }
        return;
    }
    tap_->get_mac(mac_.data());
    // A gateway is not up yet: it stays in VPN_opening while the probe runs, and on_up is not
    // called from here.
    if (cfg.roaming && cfg.gateway) {
        gw_.start_probe();
        return;
    }
    set_state(VPN_up);
    if (cb)
        cb->on_up(this, ok);
}

void vpn_domain::on_timer(evl_timer& t)
{
    loop().timer_cancel(t);
    if (state != VPN_opening)
        return;
    // A retry repeats the whole enabling job, and its result leads back to on_set_tapdev, which
    // tries to open the adapter again.
    ctx_.adp.set_tapdev(loop(), tap_->name(), true, this);
}

void vpn_domain::on_tap_config(bool ok)
{
    // A result that a disable, deletion or bridge job overtook is ignored.
    if (state != VPN_setting_up)
        return;
    log_printf("vpn: tap config done, [%s]\n", ok ? "ok" : "failed");
    if (ok) {
        config_failures_ = 0;
        // Routes are added only to a configured adapter, and their failure is logged but leaves
        // the domain up.
        set_state(VPN_up);
        // The gateway's routed subnets, as the translation placed them.
        if (cfg.roaming && !cfg.gateway && !ctx_.adp.setup_routes(tap_->name(), cfg.lease_router, cfg.subnets))
            log_printf("vpn: routes of [%s] domain not set up\n", name.c_str());
        return;
    }
    uint32_t failures = ++config_failures_;
    if (failures >= config_failure_limit) {
        log_printf("vpn: tap config failed more than 5 times, setting vpn to error state\n");
        // The adapter stays open and the count is kept. A later config can still try again, where
        // one success clears the count and one more failure leads back here.
        set_state(VPN_config_err);
        return;
    }
    log_printf("vpn: tap config failed, retry. [%u]\n", failures);
    disable();
    enable();
    // disable cleared the count, so it is written back; otherwise every failure would count as the
    // first and the limit would never be reached.
    config_failures_ = failures;
}

void vpn_domain::on_tap_close()
{
    if (!ASSERT(state > VPN_down))
        return;
    log_printf("vpn: on_tap_close, tap state: %s\n", vpn_state_name(state));
    tap_->close();
    disable();
    // After disable the state is VPN_disabling, so while that job runs this call only resets the
    // retry count and logs.
    enable();
}

void vpn_domain::on_frame(uint8_t* data, uint32_t len)
{
    // Roaming is tested first, so `l2` has no effect on a gateway network's domain.
    if (cfg.roaming)
        gw_.on_tap_frame(data, len);
    else if (cfg.l2)
        l2_on_tap_frame(data, len);
    else
        l3_on_tap_frame(data, len);
}

// Neither bridge result changes the state here: the domain stays in VPN_bridging until the
// callback's side moves it on.
void vpn_domain::on_add_bridge(const std::string&, bool ok, const std::string& bridge)
{
    if (cb)
        cb->add_bridge(this, ok, bridge);
}

void vpn_domain::on_del_bridge(const std::string&, bool ok)
{
    if (cb)
        cb->del_bridge(this, ok);
}
