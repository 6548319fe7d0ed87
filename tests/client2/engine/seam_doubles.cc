#include "seam_doubles.h"

#include "client2/engine/adapter.h"
#include "client2/engine/engine.h"
#include "client2/engine/remote_test.h"

namespace {

void note(const std::string& text) { seams().calls.push_back(text); }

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

seam_calls& seams()
{
    static seam_calls recorder; // one per test program; each test resets it
    return recorder;
}

std::vector<std::string> seam_calls::named(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// ---- Peer transport ------------------------------------------------------

bool engine::peer_has_online_network(peer* p)
{
    note("peer_has_online_network " + p->id);
    return false;
}

void engine::delete_link(tunnel*, size_t) { note("delete_link"); }
void engine::set_tunnel(tunnel*) { note("set_tunnel"); }

// Names the tunnel's peer and the two flags that decide how the tunnel is
// looked after, as they stand when it is called.
void engine::service_tunnel(tunnel* t)
{
    for (auto& [id, p] : peers)
        if (p->tun[0] == t || p->tun[1] == t) {
            note("service_tunnel " + id + " rebuild=" + std::to_string(p->tunnel_rebuild)
                 + " kx=" + std::to_string(p->kx_mark));
            return;
        }
    note("service_tunnel ?");
}

void engine::tunnel_send(peer* p, const bytes&) { note("tunnel_send " + p->id); }

// Names the packet in hex and both flags.
bool engine::p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server)
{
    std::string hex;
    for (unsigned char c : packet) {
        const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    note("p2p_send " + peer_id + " " + hex + " last=" + std::to_string(last_piece)
         + " server=" + std::to_string(via_server));
    return false;
}

void engine::send_nickname(const std::string&) { note("send_nickname"); }
void engine::on_msg_t2_peer(parser&) { note("on_msg_t2_peer"); }
void engine::on_msg_t2_info(parser&) { note("on_msg_t2_info"); }
void engine::on_via_server_msg(parser&) { note("on_via_server_msg"); }
void engine::on_msg_t13_tun(parser&) { note("on_msg_t13_tun"); }
void engine::on_msg_t15_peer(parser&) { note("on_msg_t15_peer"); }
void engine::on_msg_t18_peer(parser&) { note("on_msg_t18_peer"); }
void engine::on_server_link_packet(parser&) { note("on_server_link_packet"); }
void engine::on_msg_t24_drop_tun(parser&) { note("on_msg_t24_drop_tun"); }
void engine::on_mobile_vpn_ip_request(parser&) { note("on_mobile_vpn_ip_request"); }
void engine::on_mobile_links(parser&) { note("on_mobile_links"); }
void engine::on_mobile_link_frame(parser&) { note("on_mobile_link_frame"); }
void engine::on_msg_t27_tun_stat(parser&) { note("on_msg_t27_tun_stat"); }
void engine::on_vpn_filter(parser&) { note("on_vpn_filter"); }

namespace {

// A local remote test whose report is ready at its start.
struct fake_test : remote_test_base {
    remote_test_cb* cb = nullptr;
};

} // namespace

remote_test_base* test_packet_create(remote_test_cb* cb, const bytes&)
{
    note("test_packet_create");
    if (!seams().local_test)
        return nullptr;
    auto* t = new fake_test;
    t->cb = cb;
    return t;
}

bool remote_test_start(remote_test_base* t)
{
    note("remote_test_start");
    if (auto* f = dynamic_cast<fake_test*>(t)) {
        f->cb->on_test_result(seams().local_report);
        return true;
    }
    return false;
}

void upnp_ctx::term(upnp_term_cb*, bool) { note("upnp_term"); }

// ---- Virtual LAN -----------------------------------------------------------

int32_t engine::add_vpn_domain(const std::string& name, bool start)
{
    note("add_vpn_domain " + name + " start=" + std::to_string(start));
    return seams().add_domain_result;
}

void engine::enable_vpn_domains() { note("enable_vpn_domains"); }

void engine::disable_vpn_domains(bool, std::vector<std::string>& names)
{
    names.clear();
    note("disable_vpn_domains");
}

void engine::setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag)
{
    note("setup_vpn_domain " + d->name + " flag=" + std::to_string(flag));
    if (peer_ids)
        peer_ids->insert(seams().setup_adds.begin(), seams().setup_adds.end());
}

bool engine::delete_vpn_domain(const std::string& name)
{
    note("delete_vpn_domain " + name);
    return seams().delete_domain_result;
}

void engine::renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids)
{
    note("renew_domain_ips " + d->name + ids_text(peer_ids));
}

void engine::refresh_domain_peers(vpn_domain* d) { note("refresh_domain_peers " + d->name); }
void engine::move_vpn_peer(peer* p) { note("move_vpn_peer " + p->id); }
void engine::rebind_vpn_peers() { note("rebind_vpn_peers"); }
void engine::update_own_vpn_addr(bool) { note("update_own_vpn_addr"); }
void engine::send_msg_t21_log_nat() { note("send_msg_t21_log_nat"); }
void vpn_domain::disable() { note("disable " + name); }
void vpn_domain::gw_update_lan_info() { note("gw_update_lan_info " + name); }

// ---- Adapter subsystem -------------------------------------------------------

bool netdev_job_load_ipv6_stack(evl&, netdev_cb* cb)
{
    note(cb ? "load_ipv6_stack queued" : "load_ipv6_stack");
    return false;
}
