/*
 * Turns adapter calls and exchange events into text lines in a shared seam_calls, so a test can
 * check their order across both sources. A device or bridge request is noted at once and its
 * netdev_job goes to the back of a queue; no callback runs until finish_job takes the job from the
 * front and reports the chosen result. Listings, adapter opens and ensure_tapdev_name answer
 * immediately from values set in the recorder. The observer, the adapter and each mem_tap hold the
 * recorder by reference, so it must outlive them.
 */
#include "recording_parts.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/roster/roster.h"
#include "common/text_forms.h"

#include <cstring>

namespace {

// A null pointer gives " -" while an empty set gives no text, so the two stay distinct in the
// recorded line. The set is sorted, which keeps the text the same whatever the insertion order:
// {"b", "a"} gives " a b".
std::string ids_text(const std::set<std::string>* ids)
{
    std::string s;
    if (!ids)
        return " -";
    for (const std::string& id : *ids)
        s += " " + id;
    return s;
}

} // namespace

std::vector<std::string> seam_calls::named(const std::string& prefix) const
{
    std::vector<std::string> out;
    // A call shorter than the prefix doesn't match, and an empty prefix matches every call.
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// ---- Exchanges -------------------------------------------------------------

void recording_observer::on_tunnel_serviced(const peer& p)
{
    // Compares addresses, not ids: a different peer object with the same id as the roster's is
    // also recorded as "?".
    if (tun_.ctx().ros.find_peer(p.id) != &p) {
        rec_.note("service_tunnel ?");
        return;
    }
    rec_.note("service_tunnel " + p.id + " rebuild=" + std::to_string(p.tunnel_rebuild)
              + " kx=" + std::to_string(p.kx_mark));
}

void recording_observer::on_domain_ips_renewed(const vpn_domain& d, const std::set<std::string>* peer_ids)
{
    rec_.note("renew_domain_ips " + d.name + ids_text(peer_ids));
}

void recording_observer::on_gw_peer_setup(const peer& p, const vpn_peer_cfg& c)
{
    rec_.note("setup_gw_vpn_peer " + p.id + " " + ip4_to_text(c.ip4));
}

void recording_observer::on_ip_released(const peer& p) { rec_.note("release_ip " + p.id); }

void recording_observer::on_dhcp_request(const peer& p) { rec_.note("send_rddp_dhcp_request " + p.id); }

void recording_observer::on_dhcp_packet(const peer& p) { rec_.note("on_rddp_dhcp " + p.id); }

void recording_observer::on_p2p_packet(const std::string& peer_id, const bytes& packet, uint8_t last_piece,
                                       uint8_t via_server)
{
    if (!rec_.record_p2p)
        return;
    std::string hex;
    for (unsigned char c : packet) {
        const char digits[] = "0123456789abcdef";
        // The high half comes first, so byte 0xE3 becomes "e3". The unsigned type keeps the index
        // within 0 to 15 for bytes of 0x80 and above.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    rec_.note("p2p_send " + peer_id + " " + hex + " last=" + std::to_string(last_piece)
              + " server=" + std::to_string(via_server));
}

// ---- Adapter layer -----------------------------------------------------------

bool recording_adapter::load_ipv6_stack(evl&, netdev_cb* cb)
{
    // The callback is neither kept nor put in the job queue, so finish_jobs never ends this job;
    // the line only tells whether one was given.
    rec_.note(cb ? "load_ipv6_stack queued" : "load_ipv6_stack");
    return false;
}

std::unique_ptr<tapdev> recording_adapter::make_tap(evl&, const std::string& name, bool)
{
    return std::make_unique<mem_tap>(name, rec_);
}

namespace {

netdev_job job_of(netdev_cb* cb, uint32_t op, const std::string& name, bool flag = false, const std::string& conn = "",
                  const std::string& bridge = "")
{
    netdev_job j;
    j.cb = cb;
    j.op = op;
    j.name = name;
    j.flag = flag ? 1 : 0;
    j.conn = conn;
    j.bridge = bridge;
    return j;
}

} // namespace

void recording_adapter::queue(netdev_job job, const std::string& text)
{
    // Noted when requested, so the order of lines is that of the requests, however late the jobs
    // are finished.
    rec_.note(text);
    rec_.jobs.push_back(std::move(job));
}

void recording_adapter::add_tapdev(evl&, const std::string& name, netdev_cb* cb)
{
    queue(job_of(cb, JOB_add_tapdev, name), "add_tapdev " + name);
}

void recording_adapter::set_tapdev(evl&, const std::string& name, bool up, netdev_cb* cb)
{
    queue(job_of(cb, JOB_set_tapdev, name, up),
          "set_tapdev " + name + " " + std::to_string(up));
}

void recording_adapter::del_tapdev(evl&, const std::string& name, netdev_cb* cb)
{
    queue(job_of(cb, JOB_del_tapdev, name), "del_tapdev " + name);
}

void recording_adapter::add_bridge(evl&, const std::string& name, const std::string& conn, const std::string& bridge,
                                   netdev_cb* cb)
{
    queue(job_of(cb, JOB_add_bridge, name, false, conn, bridge),
          "add_bridge " + name + " to '" + conn + "' in '" + bridge + "'");
}

bool recording_adapter::del_bridge(evl&, const std::string& name, const std::string& bridge, netdev_cb* cb)
{
    queue(job_of(cb, JOB_del_bridge, name, false, "", bridge),
          "del_bridge " + name + " from '" + bridge + "'");
    // The same result whatever happens to the job; its outcome arrives later through
    // on_del_bridge.
    return false;
}

void recording_adapter::set_netcli(evl&, const std::string& name, bool enable, netdev_cb* cb)
{
    queue(job_of(cb, JOB_set_netcli, name, enable),
          "set_netcli " + name + " " + std::to_string(enable));
}

bool recording_adapter::list_ip4_adapters(std::vector<ip4_adapter>& out)
{
    // On failure `out` is left untouched. Neither outcome leaves a line in the recorder.
    if (rec_.ip4_list_fails)
        return false;
    out = rec_.ip4_adapters;
    return true;
}

bool recording_adapter::netdev_list(std::vector<netdev_info>& out)
{
    out = rec_.netdevs;
    return true;
}

bool recording_adapter::setup_routes(const std::string& name, uint32_t gateway,
                                     const std::vector<std::pair<uint32_t, uint32_t>>& routes)
{
    std::string s = "setup_routes " + name + " " + ip4_to_text(gateway);
    for (const auto& [net, mask] : routes)
        s += " " + ip4_to_text(net) + "/" + ip4_to_text(mask);
    rec_.note(s);
    return true;
}

bool seam_calls::finish_job(bool ok)
{
    if (jobs.empty())
        return false;
    // The job leaves the queue before its callback runs, because the callback may queue further
    // jobs; those go behind the ones already waiting.
    netdev_job j = std::move(jobs.front());
    jobs.pop_front();
    switch (j.op) {
    case JOB_add_tapdev:
        j.cb->on_add_tapdev(j.name, ok);
        break;
    case JOB_set_tapdev:
        j.cb->on_set_tapdev(j.name, j.flag, ok);
        break;
    case JOB_del_tapdev:
        j.cb->on_del_tapdev(j.name, ok);
        break;
    case JOB_add_bridge:
        // Success reports the bridge the test chose in bridge_made, which may differ from the one
        // requested; failure hands back the requested name.
        j.cb->on_add_bridge(j.name, ok, ok ? bridge_made : j.bridge);
        break;
    case JOB_del_bridge:
        j.cb->on_del_bridge(j.name, ok);
        break;
    case JOB_set_netcli:
        j.cb->on_set_netcli(j.name, j.flag, ok);
        break;
    default:
        break;
    }
    return true;
}

void seam_calls::finish_jobs(bool ok)
{
    // The bound ends the loop even if callbacks keep queueing new jobs; after 1000 jobs the rest
    // stay waiting. The same `ok` goes to every job finished here.
    for (int i = 0; i < 1000 && finish_job(ok); i++) {
    }
}

// ---- In-memory adapter ---------------------------------------------------------

bool mem_tap::init(tapdev_cb* c)
{
    // The count is shared by all adapters on this recorder: with 2 set, the next two opens fail,
    // whichever adapters they are for, and the third succeeds. A failed open leaves `cb` as it
    // was.
    if (rec_.open_failures) {
        rec_.open_failures--;
        rec_.note("open " + name_ + " failed");
        return false;
    }
    rec_.note("open " + name_);
    cb = c;
    return true;
}

void mem_tap::close()
{
    // `cb` doubles as the mark of an open adapter, so closing one that never opened, or closing
    // twice, adds no line.
    if (cb)
        rec_.note("close " + name_);
    cb = nullptr;
}

void mem_tap::config(const tap_conf& conf)
{
    // The ending " full" tells this overload from the one taking separate addresses, whose line is
    // otherwise the same.
    rec_.note("config " + name_ + " " + ip4_to_text(conf.ip) + "/" + ip4_to_text(conf.mask) + " full");
}

void mem_tap::config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>&, uint8_t)
{
    rec_.note("config " + name_ + " " + ip4_to_text(ip) + "/" + ip4_to_text(mask));
}

void mem_tap::release() { rec_.note("release " + name_); }

void mem_tap::get_mac(uint8_t out[6]) const { std::memcpy(out, mac, 6); }

bool mem_tap::set_mac(const uint8_t m[6])
{
    std::memcpy(mac, m, 6);
    return true;
}
bool recording_adapter::ensure_tapdev_name()
{
    rec_.note("ensure_tapdev_name");
    if (rec_.tapdev_named.empty())
        return false;
    // Copied into a real bool before the erase: front() of a vector<bool> is a proxy to the stored
    // bit, and `auto` would keep that proxy. With {true, false} the calls answer true, false, then
    // false from the empty check, each noted.
    bool named = rec_.tapdev_named.front();
    rec_.tapdev_named.erase(rec_.tapdev_named.begin());
    return named;
}
