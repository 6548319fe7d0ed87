#include "recording_parts.h"

#include "client2/engine/session/network.h"

namespace {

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
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// ---- Peer transport ------------------------------------------------------

// Names the peer, the level and the payload's type byte.
void recording_transport::tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len)
{
    std::string id = l.t ? l.t->owner.id : "?";
    rec_.note("tunnel_dispatch " + id + " level=" + std::to_string(level)
         + " type=" + std::to_string(len ? payload[0] : -1) + " len=" + std::to_string(len));
    // The key exchange is real in both forms of the transport.
    if (l.t)
        tun_exchange_dispatch(*l.t, level, payload, len);
}

void recording_transport::setup_link_timers(struct link& l)
{
    rec_.note("setup_link_timers " + (l.t ? l.t->owner.id : std::string("?")));
}

void recording_transport::send_link_ka(struct link& l)
{
    rec_.note("send_link_ka " + (l.t ? l.t->owner.id : std::string("?")));
}

// Names the tunnel's peer and the two flags that decide how the tunnel is
// looked after, as they stand when it is called.
void recording_transport::service_tunnel(tunnel* t)
{
    for (auto& [id, p] : peers())
        if (&p->tun == t) {
            rec_.note("service_tunnel " + id + " rebuild=" + std::to_string(p->tunnel_rebuild)
                 + " kx=" + std::to_string(p->kx_mark));
            return;
        }
    rec_.note("service_tunnel ?");
}


// Names the packet in hex and both flags.
bool recording_transport::p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server)
{
    std::string hex;
    for (unsigned char c : packet) {
        const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    rec_.note("p2p_send " + peer_id + " " + hex + " last=" + std::to_string(last_piece)
         + " server=" + std::to_string(via_server));
    return false;
}

void recording_transport::on_msg_t2_peer(parser&) { rec_.note("on_msg_t2_peer"); }
void recording_transport::on_via_server_msg(parser&) { rec_.note("on_via_server_msg"); }
void recording_transport::on_msg_t13_tun(parser&) { rec_.note("on_msg_t13_tun"); }
void recording_transport::on_msg_t15_peer(parser&) { rec_.note("on_msg_t15_peer"); }
void recording_transport::on_msg_t18_peer(parser&) { rec_.note("on_msg_t18_peer"); }
void recording_transport::on_server_link_packet(parser&) { rec_.note("on_server_link_packet"); }
void recording_transport::on_msg_t24_drop_tun(parser&) { rec_.note("on_msg_t24_drop_tun"); }
void recording_transport::on_mobile_vpn_ip_request(parser&) { rec_.note("on_mobile_vpn_ip_request"); }
void recording_transport::on_mobile_links(parser&) { rec_.note("on_mobile_links"); }
void recording_transport::on_mobile_link_frame(parser&) { rec_.note("on_mobile_link_frame"); }
void recording_transport::on_msg_t27_tun_stat(parser&) { rec_.note("on_msg_t27_tun_stat"); }
void recording_transport::on_vpn_filter(parser&) { rec_.note("on_vpn_filter"); }

namespace {

// A local remote test whose report is ready at its start.
struct fake_test : remote_test_base {
    remote_test_cb* cb = nullptr;
};

} // namespace

remote_test_base* recording_transport::test_packet_create(remote_test_cb* cb, const bytes&)
{
    rec_.note("test_packet_create");
    if (!rec_.local_test)
        return nullptr;
    auto* t = new fake_test;
    t->cb = cb;
    return t;
}

bool recording_transport::remote_test_start(remote_test_base* t)
{
    rec_.note("remote_test_start");
    if (auto* f = dynamic_cast<fake_test*>(t)) {
        f->cb->on_test_result(rec_.local_report);
        return true;
    }
    return false;
}

void recording_transport::upnp_term(upnp_term_cb*, bool) { rec_.note("upnp_term"); }

// ---- Virtual LAN -----------------------------------------------------------

int32_t recording_vlan::add_vpn_domain(const std::string& name, bool start)
{
    rec_.note("add_vpn_domain " + name + " start=" + std::to_string(start));
    return rec_.add_domain_result;
}

void recording_vlan::enable_vpn_domains() { rec_.note("enable_vpn_domains"); }

void recording_vlan::disable_vpn_domains(bool, std::vector<std::string>& names)
{
    names.clear();
    rec_.note("disable_vpn_domains");
}

void recording_vlan::setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag)
{
    rec_.note("setup_vpn_domain " + d->name + " flag=" + std::to_string(flag));
    if (peer_ids)
        peer_ids->insert(rec_.setup_adds.begin(), rec_.setup_adds.end());
}

bool recording_vlan::delete_vpn_domain(const std::string& name)
{
    rec_.note("delete_vpn_domain " + name);
    return rec_.delete_domain_result;
}

void recording_vlan::renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids)
{
    rec_.note("renew_domain_ips " + d->name + ids_text(peer_ids));
}

void recording_vlan::refresh_domain_peers(vpn_domain* d) { rec_.note("refresh_domain_peers " + d->name); }
void recording_vlan::move_vpn_peer(peer* p) { rec_.note("move_vpn_peer " + p->id); }
void recording_vlan::rebind_vpn_peers() { rec_.note("rebind_vpn_peers"); }
void recording_vlan::update_own_vpn_addr(bool) { rec_.note("update_own_vpn_addr"); }
void recording_vlan::send_msg_t21_log_nat() { rec_.note("send_msg_t21_log_nat"); }
void recording_vlan::disable(vpn_domain* d) { rec_.note("disable " + d->name); }
void recording_vlan::gw_update_lan_info(vpn_domain* d) { rec_.note("gw_update_lan_info " + d->name); }
void recording_vlan::update_roaming_domain(network* n) { rec_.note("update_roaming_domain " + n->rec.id); }
void recording_vlan::drop_net_vpn_domain(network* n) { rec_.note("drop_net_vpn_domain " + n->rec.id); }

void recording_vlan::set_net_domain_enabled(network* n)
{
    rec_.note("set_net_domain_enabled " + n->rec.id + " " + std::to_string(n->rec.online));
}

void recording_vlan::set_domain_net_clients(network* n, bool enable)
{
    rec_.note("set_domain_net_clients " + n->rec.id + " " + std::to_string(enable));
}

void recording_vlan::set_peer_vpn_domain(member* m)
{
    rec_.note("set_peer_vpn_domain " + m->net->rec.id + " " + m->p->id);
}

void recording_vlan::reset_peer_vpn_domain(member* m)
{
    rec_.note("reset_peer_vpn_domain " + m->net->rec.id + " " + m->p->id);
}

void recording_vlan::remove_vpn_peer(peer* p) { rec_.note("remove_vpn_peer " + p->id); }

// ---- Adapter layer -----------------------------------------------------------

bool recording_adapter::load_ipv6_stack(evl&, netdev_cb* cb)
{
    rec_.note(cb ? "load_ipv6_stack queued" : "load_ipv6_stack");
    return false;
}

bool recording_adapter::ensure_tapdev_name()
{
    rec_.note("ensure_tapdev_name");
    if (rec_.tapdev_named.empty())
        return false;
    bool named = rec_.tapdev_named.front();
    rec_.tapdev_named.erase(rec_.tapdev_named.begin());
    return named;
}

bool recording_vlan::in_gateway_domain(peer* p) { return rec_.gateway_peers.count(p->id) != 0; }
void recording_vlan::release_ip(peer* p) { rec_.note("release_ip " + p->id); }
