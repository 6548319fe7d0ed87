/*
 * Leases LAN addresses for several clients, with one dhcp_info per client id as a state machine
 * stepped by renew(), release() and its own timer. `clients` owns the entries, while `by_xid` and
 * `by_addr` hold bare pointers to them, so erase() clears those first. on_lease_timer() decides
 * from the state and the deadlines whether to repeat a message, move on or give up. The deadlines
 * `t1`, `t2` and `lease` are in seconds of now(), while timers take milliseconds.
 */
#include "client2/engine/vlan/dhcp_client.h"

#include "client2/shared/shared_config.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "netlib2/mac.h"

#include <algorithm>

namespace {

// Long waits are cut into pieces of at most an hour: the loop's clock takes
// 2^31 ms and more for the past, and a timer that fires early finds its
// deadline not yet reached and waits again.
constexpr int64_t longest_wait_ms = 3600 * 1000;

// RFC 2131's randomised retransmission: -1000 .. 1000 ms.
int32_t jitter_ms()
{
    uint16_t r = 0;
    random_bytes(&r, sizeof r);
    // The product fits 32 bits even at 32767 * 2000. A draw of 0 gives -1000, 16384 gives 0 and
    // 32767 gives 1000.
    return int32_t(r & 0x7FFF) * 2000 / 32767 - 1000;
}

} // namespace

const char* dhcp_state_name(uint32_t st)
{
    // Indexed by the state's value, so the order must follow that of the DHCP_ states.
    static const char* const names[] = {"'init'", "'selecting'", "'requesting'", "'init_reboot'",
                                        "'rebooting'", "'bound'", "'renewing'", "'rebinding'"};
    return st < 8 ? names[st] : "???";
}

dhcp_info::dhcp_info(dhcp_info_cb* cb, evl& loop) : evl_cb(loop), _cb(cb) {}

void dhcp_info::on_timer(evl_timer& t)
{
    if (!ASSERT(&t == &tm))
        return;
    _cb->on_lease_timer(this);
}

ip_info dhcp_make_ip_info(const dhcp_info& i)
{
    ip_info r;
    r.addr = i.addr;
    r.mask = i.mask;
    r.router = i.router;
    r.domain = i.domain;
    r.dns = i.dns;
    r.nbt_node = i.nbt_node;
    r.nbt_servers = i.nbt_servers;
    return r;
}

dhcp_client::dhcp_client(net_cb* ncb, ip_pool_cb* cb, const shared_config& cfg, drop_log& drops, evl& loop)
    : _ncb(ncb), _cb(cb), cfg_(cfg), drops_(drops), loop_(loop)
{
    ASSERT(_ncb && _cb);
    random_bytes(&next_xid, sizeof next_xid);
}

// The leases' timers stop with them; nothing is sent.
dhcp_client::~dhcp_client() = default;

const dhcp_info* dhcp_client::find(const std::string& client_id) const
{
    auto it = clients.find(client_id);
    return it == clients.end() ? nullptr : it->second.get();
}

int64_t dhcp_client::now() const { return loop_.now_ms64() / 1000; }

void dhcp_client::set_state(dhcp_info& i, uint32_t st)
{
    if (i.state != st && cfg_.dhcp_log)
        log_printf("vpn: dhcp, [%s] state %s -> %s\n", ip_pool_log_text(i.client_id).c_str(),
                   dhcp_state_name(i.state), dhcp_state_name(st));
    i.state = st;
}

// With `reg` the new number replaces the client's old one in `by_xid`, so the old one no longer
// leads to this client; without it the registered exchange keeps its number.
uint32_t dhcp_client::take_xid(dhcp_info& i, bool reg)
{
    uint32_t x = next_xid++;
    if (x == 0) // 0 says "no transaction"
        x = next_xid++;
    if (reg) {
        unregister_xid(i);
        i.xid = x;
        by_xid[x] = &i;
    }
    return x;
}

void dhcp_client::unregister_xid(dhcp_info& i)
{
    auto it = by_xid.find(i.xid);
    // After the counter wraps, the number may have passed to another client, whose entry must
    // stay.
    if (i.xid && it != by_xid.end() && it->second == &i)
        by_xid.erase(it);
    i.xid = 0;
}

void dhcp_client::unprobe(dhcp_info& i)
{
    // Looks up the current `i.addr`, so this must run before that address changes.
    auto it = by_addr.find(i.addr);
    if (it != by_addr.end() && it->second == &i)
        by_addr.erase(it);
}

void dhcp_client::arm(dhcp_info& i, int64_t ms)
{
    // A deadline already past gives a negative wait, which becomes 0. A wait of two hours is armed
    // as one, and the timer step then arms the rest.
    i.tm.interval = uint32_t(std::clamp<int64_t>(ms, 0, longest_wait_ms));
    loop_.timer_set(i.tm);
}

void dhcp_client::arm_retransmit(dhcp_info& i)
{
    // With a minimum of 4000 and a maximum of 16000 the waits are about 4, 8 and 16 seconds; `rto`
    // is then 32000, over the maximum, and the next timer step gives up after three sends.
    uint32_t max = cfg_.dhcp_retran_max;
    if (i.rto > max) {
        arm(i, 0);
        return;
    }
    // At least a millisecond: an interval of 0 is the sign to give up.
    arm(i, std::max<int64_t>(int64_t(i.rto) + jitter_ms(), 1));
    // Doubling stops at the top of the range: a wrapped value would look small again and the
    // attempts would go on.
    i.rto = i.rto > UINT32_MAX / 2 ? UINT32_MAX : i.rto * 2;
}

void dhcp_client::start_selecting(dhcp_info& i)
{
    unprobe(i);
    // A count left from an earlier address would later make the timer step take 'requesting' for a
    // probe under way.
    i.probes = 0;
    take_xid(i, true);
    set_state(i, DHCP_selecting);
    send_discover(i);
    i.base = now();
    i.rto = cfg_.dhcp_retran_min;
    arm_retransmit(i);
}

void dhcp_client::go_init(dhcp_info& i, uint32_t ms)
{
    set_state(i, DHCP_init);
    // Nothing is sent yet; the timer step finds DHCP_init after `ms` and starts the DISCOVER.
    arm(i, ms);
}

void dhcp_client::renew(const std::string& client_id, uint32_t requested, const mac_addr& hw,
                        const std::string& host)
{
    log_printf("vpn: dhcp, renew ip %s, host: %s at %s - [%s]\n", ip4_to_text(requested).c_str(),
               ip_pool_log_text(host).c_str(), mac_to_text(hw.data()).c_str(), ip_pool_log_text(client_id).c_str());
    auto it = clients.find(client_id);
    if (it == clients.end()) {
        // `requested`, `hw` and `host` count just for a new entry; for a known client id they are
        // logged and not stored.
        auto info = std::make_unique<dhcp_info>(this, loop_);
        info->client_id = client_id;
        info->mac = hw;
        info->host = host;
        if (requested) {
            info->addr = requested;
            info->state = DHCP_init_reboot;
        }
        it = clients.emplace(client_id, std::move(info)).first;
    }
    dhcp_info& i = *it->second;
    switch (i.state) {
    case DHCP_init:
        start_selecting(i);
        break;
    case DHCP_init_reboot:
        take_xid(i, true);
        set_state(i, DHCP_rebooting);
        send_request(i);
        i.base = now();
        i.rto = cfg_.dhcp_retran_min;
        arm_retransmit(i);
        break;
    case DHCP_bound:
    case DHCP_renewing:
    case DHCP_rebinding:
        // Answers from the lease in hand, before renew() returns to its caller.
        _cb->on_ip_ready(i.client_id, dhcp_make_ip_info(i));
        break;
    default: // an exchange under way reports when it ends
        break;
    }
}

void dhcp_client::release(const std::string& client_id)
{
    auto it = clients.find(client_id);
    if (it == clients.end()) {
        log_printf("vpn: dhcp, release [%s] ??\n", ip_pool_log_text(client_id).c_str());
        return;
    }
    dhcp_info& i = *it->second;
    switch (i.state) {
    case DHCP_requesting:
    case DHCP_rebooting:
    case DHCP_bound:
    case DHCP_renewing:
    case DHCP_rebinding:
        send_release(i);
        break;
    default: // no address was offered to this client yet
        break;
    }
    // Copied, because erase() destroys `i` and the log line still needs the id.
    std::string id = i.client_id;
    erase(i);
    log_printf("vpn: dhcp, client released - [%s]\n", ip_pool_log_text(id).c_str());
}

void dhcp_client::erase(dhcp_info& i)
{
    unregister_xid(i);
    unprobe(i);
    clients.erase(i.client_id);
}

void dhcp_client::give_up(dhcp_info& i, const char* why)
{
    if (cfg_.dhcp_log)
        log_printf("vpn: dhcp, no %s received, giving up - [%s]\n", why, ip_pool_log_text(i.client_id).c_str());
    std::string id = i.client_id;
    erase(i);
    // The entry is gone by now, so the callback may ask for the same client id again.
    _cb->on_ip_error(id);
}

void dhcp_client::bind(dhcp_info& i)
{
    i.probes = 0;
    set_state(i, DHCP_bound);
    unprobe(i);
    send_announce(i);
    arm(i, (i.t1 == dhcp_never ? longest_wait_ms : (i.t1 - now()) * 1000));
    // Comes last, after the state and timer are set, so that nothing here touches `i` once the
    // callback has run.
    _cb->on_ip_ready(i.client_id, dhcp_make_ip_info(i));
}

void dhcp_client::t1_step(dhcp_info& i)
{
    if (cfg_.dhcp_log)
        log_printf("vpn: dhcp, T1 expired - [%s]\n", ip_pool_log_text(i.client_id).c_str());
    set_state(i, DHCP_renewing);
    take_xid(i, true);
    send_request(i);
    int64_t t = now();
    i.base = t;
    // Retries come at half the time left to `t2`, but not less than 60 seconds apart. With 1000
    // seconds left they follow after 500, 750, 875 and 937; then half of 63 is too short and `t1`
    // becomes `t2`.
    int64_t half = (i.t2 - t) / 2;
    i.t1 = half >= 60 ? t + half : i.t2;
    arm(i, (i.t1 - t) * 1000);
}

void dhcp_client::t2_step(dhcp_info& i)
{
    log_printf("vpn: dhcp, T2 expired - [%s]\n", ip_pool_log_text(i.client_id).c_str());
    set_state(i, DHCP_rebinding);
    take_xid(i, true);
    send_request(i);
    int64_t t = now();
    i.base = t;
    // The same halving towards the lease's end: with 100 seconds left, half is 50, so the next
    // step waits for the end itself.
    int64_t half = (i.lease - t) / 2;
    i.t2 = half >= 60 ? t + half : i.lease;
    arm(i, (i.t2 - t) * 1000);
}

void dhcp_client::on_lease_timer(dhcp_info* info)
{
    dhcp_info& i = *info;
    int64_t t = now();
    switch (i.state) {
    case DHCP_init:
        start_selecting(i);
        break;
    case DHCP_selecting:
        if (i.rto > cfg_.dhcp_retran_max) {
            give_up(i, "OFFER");
            return;
        }
        if (cfg_.dhcp_log)
            log_printf("vpn: dhcp, no OFFER, resend DISCOVER - [%s]\n", ip_pool_log_text(i.client_id).c_str());
        send_discover(i);
        arm_retransmit(i);
        break;
    case DHCP_requesting:
    case DHCP_rebooting:
        // The timer ran out on the last probe, so the address is taken as free. The test for more
        // than 0 matters when the maximum is 0: without it a missing ACK would bind.
        if (i.probes >= cfg_.dhcp_probe_max && i.probes > 0) {
            bind(i);
        } else if (i.probes > 0) {
            ++i.probes;
            send_probe(i);
        } else if (i.state == DHCP_requesting) {
            if (i.rto > cfg_.dhcp_retran_max) {
                give_up(i, "ACK");
                return;
            }
            if (cfg_.dhcp_log)
                log_printf("vpn: dhcp, no ACK, resend REQUEST - [%s]\n", ip_pool_log_text(i.client_id).c_str());
            send_request(i);
            arm_retransmit(i);
        } else {
            // A reboot REQUEST is never repeated: the server may not know
            // the address at all, so ask for any.
            if (cfg_.dhcp_log)
                log_printf("vpn: dhcp, no ACK, restart request - [%s]\n", ip_pool_log_text(i.client_id).c_str());
            set_state(i, DHCP_init);
            start_selecting(i);
        }
        break;
    case DHCP_bound:
        if (i.t1 <= t)
            t1_step(i);
        else
            arm(i, i.t1 == dhcp_never ? longest_wait_ms : (i.t1 - t) * 1000);
        break;
    case DHCP_renewing:
        // Tested before `t1`, since t1_step() may set both to the same second; the other order
        // would renew again instead of rebinding.
        if (i.t2 <= t)
            t2_step(i);
        else if (i.t1 <= t)
            t1_step(i);
        else
            arm(i, (i.t1 - t) * 1000);
        break;
    case DHCP_rebinding:
        // The end of the lease goes first for the same reason: t2_step() may have moved `t2` onto
        // it.
        if (i.lease <= t) {
            log_printf("vpn: dhcp, lease expired - [%s]\n", ip_pool_log_text(i.client_id).c_str());
            set_state(i, DHCP_init);
            start_selecting(i);
        } else if (i.t2 <= t) {
            t2_step(i);
        } else {
            arm(i, (i.t2 - t) * 1000);
        }
        break;
    default: // 'init_reboot' is left within the renew that made it
        break;
    }
}
