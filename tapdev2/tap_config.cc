// The configuration requests of the product adapter: what the adapter's DHCP
// answers carry, whether the system already has the wanted addresses, and
// the job that brings them when it has not.

#include "tapdev2/tap_win32.h"

#include <cstring>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/tap_registry.h"
#include "netlib2/ip6.h"
#include "tapdev2/dhcp_options.h"
#include "tapdev2/tap_config_job.h"

namespace {

// Whether the adapter's IPv6 side differs from what is wanted: any
// global address that is not the wanted one, or no wanted one at all, or a
// global prefix other than the wanted one (or the wanted address as /128).
bool ip6_needs_job(const tap_conf& conf, uint8_t ip6_gateway, const std::vector<std::string>& addrs,
                   const std::vector<std::string>& prefixes)
{
    // With an address wanted, this starts as a mismatch and only finding that address clears it.
    // With none wanted, the loop can still return true for a global address that is left over.
    bool mismatch = !tap_ip6_is_zero(conf.ip6);
    for (auto& a : addrs) {
        auto* b = reinterpret_cast<const uint8_t*>(a.data());
        if (a.size() != 16 || !tap_ip6_is_global(b))
            continue;
        if (std::memcmp(b, conf.ip6.data(), 16) != 0)
            return true;
        mismatch = false;
    }
    // Without an IPv6 gateway the job is needed whatever the addresses are, also when no IPv6
    // address is wanted.
    if (!ip6_gateway || mismatch)
        return true;
    ip6_prefix wanted;
    ip6_apply_prefix(conf.ip6.data(), conf.ip6_prefix, &wanted);
    mismatch = !tap_ip6_is_zero(conf.ip6);
    for (auto& p : prefixes) {
        auto* b = reinterpret_cast<const uint8_t*>(p.data());
        if (p.size() != 17 || !tap_ip6_is_global(b))
            continue;
        // A prefix entry is 17 bytes: the address, then its length in the last byte.
        bool same = (b[16] == conf.ip6_prefix && std::memcmp(b, wanted.addr, 16) == 0)
            || (b[16] == 128 && std::memcmp(b, conf.ip6.data(), 16) == 0);
        if (!same)
            return true;
        mismatch = false;
    }
    return mismatch;
}

} // namespace

// One job runs at a time. While cfg_ is set the request is only stored, and a later one replaces
// it, so complete() issues just the newest.
void tap_win32::config(const tap_conf& conf)
{
    log_printf("tap: config(%d,%s,%s,...)\n", conf.opts_flag, ip4_to_text(conf.ip).c_str(),
               ip4_to_text(conf.mask).c_str());
    if (cfg_) {
        pending_ = true;
        pending_full_ = true;
        pending_conf_ = conf;
        log_printf("tap: config thread is already running\n");
        return;
    }
    do_config(true, conf);
}

// The short form fills in the addresses alone. It passes full = false, so the DHCP server gets no
// option block, and a job started from here has empty DNS and NetBIOS lists.
void tap_win32::config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>& ip6, uint8_t ip6_prefix)
{
    log_printf("tap: config(%s,%s)\n", ip4_to_text(ip).c_str(), ip4_to_text(mask).c_str());
    tap_conf conf;
    conf.opts_flag = 1;
    conf.ip = ip;
    conf.mask = mask;
    conf.ip6 = ip6;
    conf.ip6_prefix = ip6_prefix;
    if (cfg_) {
        pending_ = true;
        pending_full_ = false;
        pending_conf_ = conf;
        log_printf("tap: config thread is already running\n");
        return;
    }
    do_config(false, conf);
}

// Reads what the system has now, sets the virtual DHCP server to match the request, and then
// either reports success at once or starts a job. Needs an open descriptor and no running job. The
// callback can run before this returns.
void tap_win32::do_config(bool full, const tap_conf& conf)
{
    if (fd_ < 0 || cfg_) {
        log_printf("tap: do_config() error\n");
        log_assert_failed("0", __FILE__, __LINE__);
        return;
    }
    uint32_t index = 0;
    uint8_t dhcp = 1, ip6_gateway = 0;
    uint32_t addr = 0, mask = 0;
    // If the system does not know the adapter yet, index, addresses and gateway flag stay 0. The
    // gateway flag alone then leads to a job, which looks the index up again.
    if (GetAdapterIndexByGuid(guid_, index)) {
        if (!GetAdapterInformation(index, dhcp, addr, mask, ip6_gateway)) {
            log_printf("tap: GetAdapterInformation() failed\n");
            if (cb_)
                cb_->on_tap_config(false);
            return;
        }
    } else {
        index = 0;
        if (!get_tap_dhcp_enabled(guid_, dhcp))
            dhcp = 1;
    }
    std::vector<std::string> addrs, prefixes;
    if (!GetAdapterIP6Adresses(guid_, addrs, prefixes)) {
        log_printf("tap: GetAdapterInformation() failed\n");
        if (cb_)
            cb_->on_tap_config(false);
        return;
    }
    log_printf("tap: adapter addr %s/%s, dhcp %s, want %s/%s, [%s/%d]\n", ip4_to_text(addr).c_str(),
               ip4_to_text(mask).c_str(), dhcp ? "yes" : "no", ip4_to_text(conf.ip).c_str(),
               ip4_to_text(conf.mask).c_str(), ip6_to_text(conf.ip6.data()).c_str(), conf.ip6_prefix);
    const bool changed = addr != conf.ip || mask != conf.mask;
    if (index)
        flush_arp_table(index);
    released_ = false;

    // The first host of the subnet answers DHCP, or its last when the
    // adapter itself is the first.
    uint32_t server = (conf.mask & conf.ip) + 1;
    if (server == conf.ip)
        server = (~conf.mask | conf.ip) - 1;
    if (!dhcp) {
        log_printf("tap: disabling virtual dhcp server ..\n");
        set_dhcp(false, server, conf.ip, conf.mask, dhcp_lease, nullptr, 0);
    } else {
        log_printf("tap: enabling virtual dhcp server ..\n");
        uint8_t opts[dhcp_control_max];
        uint32_t len = 0;
        if (full) {
            len = sizeof opts;
            if (!tap_build_dhcp_options(conf, opts, len)) {
                log_assert_failed("result", __FILE__, __LINE__);
                len = 0;
            }
        }
        // A wanted address of 0 switches the server off even though the adapter uses DHCP.
        set_dhcp(conf.ip != 0, server, conf.ip, conf.mask, dhcp_lease, len ? opts : nullptr, len);
        if (changed) {
            // The system sees the link drop and come back; the second half
            // runs from the loop, which is not held for the pause.
            log_printf("tap: toggling line status ..\n");
            set_link_state(false);
            link_up_.interval = link_toggle_ms;
            loop().timer_set(link_up_);
        }
    }
    // An IPv4 change needs the job too, since it is the job that waits for the new address to
    // appear.
    if (!ip6_needs_job(conf, ip6_gateway, addrs, prefixes) && !changed) {
        if (cb_)
            cb_->on_tap_config(true);
        return;
    }
    start_job(conf, index);
}

// The job gets copies of all it needs, and the thread's lambda holds its own reference to it, so
// the job lives until both sides have let go. cfg_ is set last: after a failed start it stays
// empty and the next config() can run at once.
void tap_win32::start_job(const tap_conf& conf, uint32_t ifindex)
{
    auto run = std::make_unique<tap_config_run>(static_cast<evl_cb*>(this));
    auto job = std::make_shared<tap_config_job>();
    job->ip = conf.ip;
    job->mask = conf.mask;
    job->dns = conf.dns;
    job->nbt_ns = conf.nbt_ns;
    job->ip6 = conf.ip6;
    job->ip6_prefix = conf.ip6_prefix;
    job->ifindex = ifindex;
    job->name = name_;
    job->guid = guid_;
    run->job = job;
    if (int err = run->thread.start([job] { config_thread(*job); })) {
        log_printf("tap: config thread: %s\n", strerror(err));
        if (cb_)
            cb_->on_tap_config(false);
        return;
    }
    run->done.handle = run->thread.fd();
    loop().obj_watch(run->done);
    cfg_ = std::move(run);
}

// Abandoned jobs are looked for first; they are joined and dropped without a callback. The watch
// must go before the erase, because reg is a member of the run that the erase destroys.
void tap_win32::on_signal(evl_obj& reg)
{
    for (auto it = detached_.begin(); it != detached_.end(); ++it) {
        if (&(*it)->done == &reg) {
            loop().obj_unwatch(reg);
            (*it)->thread.join();
            detached_.erase(it);
            return;
        }
    }
    complete(reg);
}

void tap_win32::complete(evl_obj& reg)
{
    if (!cfg_ || &reg != &cfg_->done) {
        log_assert_failed("cfg && ev == &cfg->done", __FILE__, __LINE__);
        loop().obj_unwatch(reg);
        return;
    }
    cfg_->thread.join();
    // The result is copied out before the reset, which destroys the run, and with it reg, and may
    // free the job.
    bool result = cfg_->job->result;
    loop().obj_unwatch(cfg_->done);
    cfg_.reset();
    // A stored request takes the place of this result: the callback hears about the newer
    // configuration, not the one that just ended. The flag is cleared and the request copied
    // first, so that a config() made from the callback can use these fields again.
    if (pending_) {
        log_printf("tap: issuing pending config() ..\n");
        pending_ = false;
        tap_conf conf = pending_conf_;
        do_config(pending_full_, conf);
        return;
    }
    log_printf("tap: config() completed, rc %d\n", result ? 1 : 0);
    if (cb_)
        cb_->on_tap_config(result);
}

// Gives up the running job without waiting for it. Moving the pointer leaves the run at its
// address, so the loop's watch on its done member stays valid, and cfg_ becomes empty, so a new
// configuration can start while the old thread is still ending. on_signal() joins it later.
void tap_win32::detach()
{
    if (!ASSERT(cfg_))
        return;
    cfg_->job->abort();
    // The thread ends on its own; the loop keeps watching it so that it is
    // joined without waiting.
    detached_.push_back(std::move(cfg_));
}
