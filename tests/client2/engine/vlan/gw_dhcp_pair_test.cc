// Address assignment between a gateway and a member of a gateway network:
// two engines whose tunnel runs over loopback, each with its network's
// domain on an adapter in memory. The member asks once its tunnel is
// keyed, the gateway's static pool answers, the member keeps the lease
// and its address, and the address goes back to the pool with the tunnel.

#include "client2/engine/store/peer_files.h"
#include "client2/engine/vlan/ip_pool_mgr.h"
#include "common/text_forms.h"
#include "platform/host_name.h"
#include "../transport/servicing_pair.h"

namespace {

uint32_t ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

std::string pair_hex(const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class gw_dhcp_pair : public servicing_pair {
protected:
    const std::string name = vpn_roaming_domain_name("G");

    gw_dhcp_pair()
    {
        vpn_domain_cfg g;
        g.enabled = true;
        g.roaming = true;
        g.gateway = true;
        g.net_id = "G";
        g.lan_dhcp = false;
        g.start_ip = ip("10.77.0.160");
        g.end_ip = ip("10.77.0.190");
        g.netmask = ip("255.255.255.0");
        g.def_gateway = ip("10.77.0.1");
        g.dns_suffix = "lan.example";
        g.dns_servers = {ip("10.77.0.1")};
        g.subnets = {{ip("198.51.100.0"), ip("255.255.255.0")}};
        gw = up(a, g);

        // The member was given 10.77.0.170 before its restart.
        vpn_domain_cfg m;
        m.enabled = true;
        m.roaming = true;
        m.net_id = "G";
        m.ip4 = ip("10.77.0.170");
        m.mask = ip("255.255.255.0");
        mb = up(b, m);

        a.other->assigned_ip4 = ip("5.1.2.3");
        place(a);
        place(b);
    }

    vpn_domain* up(tunnel_side& s, const vpn_domain_cfg& c)
    {
        s.eng.vpn().add_vpn_domain(vpn_null_domain, false);
        s.cfg.vpn[name] = c;
        s.eng.vpn().add_vpn_domain(name, false);
        s.rec.calls.finish_jobs();
        vpn_domain* d = s.eng.vpn().find(name);
        // A gateway waits for the answer to its ARP probe, a member for
        // its adapter's configuration.
        static constexpr uint8_t lan_mac[6] = {0x52, 0x54, 0, 0, 0, 1};
        if (d->state == VPN_setting_up && d->gw().arp)
            d->gw().arp->learn(d->addr, lan_mac);
        else if (d->state == VPN_setting_up)
            d->on_tap_config(true);
        EXPECT_EQ(d->state, VPN_up);
        return d;
    }

    void place(tunnel_side& s)
    {
        shared_peer_cfg pc;
        pc.mask = PCM_domain;
        pc.domain = name;
        engine_save_peer_pc(s.cfg, s.other->id, pc);
        s.eng.vpn().move_vpn_peer(s.other);
    }

    const ip_pool_mgr& pool() { return *dynamic_cast<ip_pool_mgr*>(gw->ipmgr()); }

    vpn_domain* gw = nullptr;
    vpn_domain* mb = nullptr;
};

TEST_F(gw_dhcp_pair, a_member_leases_its_saved_address_and_gives_it_back_with_its_tunnel)
{
    ASSERT_NE(dynamic_cast<ip_pool_mgr*>(gw->ipmgr()), nullptr) << "a static gateway's pool came with its domain";
    EXPECT_EQ(mb->ipmgr(), nullptr);
    // The gateway's LAN address, which the LAN paths read from its bridge.
    gw->addr = ip("10.77.0.2");
    log_capture logs;
    b.rec.calls.reset();
    link_and_key();
    settle();

    // The gateway: the member under its roaming MAC with the address it
    // asked for.
    ASSERT_TRUE(pool().find_client(id_b)) << logs.text();
    EXPECT_EQ(pool().find_client(id_b)->addr, ip("10.77.0.170"));
    EXPECT_EQ(pool().find_client(id_b)->host, os_host_name().substr(0, 255));
    EXPECT_EQ(a.other->vip4_addr, ip("10.77.0.170"));
    EXPECT_EQ(a.other->vpn->cfg.mac, (mac_addr{0x06, 0x54, 0x4e, 0x01, 0x02, 0x03}));
    EXPECT_EQ(gw->by_ip4.count(ip("10.77.0.170")), 1u);

    // The member: the lease with the gateway's options, its address and
    // the gateway's subnet routed through its adapter once it is set up.
    const vpn_domain_cfg& e = b.cfg.vpn.at(name);
    EXPECT_EQ(e.lease_ip4, ip("10.77.0.170"));
    EXPECT_EQ(e.lease_mask, ip("255.255.255.0"));
    EXPECT_EQ(e.lease_router, ip("10.77.0.1"));
    EXPECT_EQ(e.lease_domain, "lan.example");
    EXPECT_EQ(e.lease_dns, std::vector<uint32_t>{ip("10.77.0.1")});
    EXPECT_EQ(e.subnets, (std::vector<std::pair<uint32_t, uint32_t>>{{ip("198.51.100.0"), ip("255.255.255.0")}}));
    EXPECT_EQ(e.ip4, ip("10.77.0.170"));
    EXPECT_FALSE(mb->req_pending);
    EXPECT_EQ(b.other->vip4_addr, ip("10.77.0.2")) << "the gateway at its LAN address";
    ASSERT_EQ(mb->state, VPN_setting_up);
    mb->on_tap_config(true);
    EXPECT_EQ(b.rec.calls.named("setup_routes"),
              std::vector<std::string>{"setup_routes " + mb->tap().name() + " 10.77.0.1 198.51.100.0/255.255.255.0"});

    // Saved: the address in the domain's line, the lease nowhere.
    win32_config again;
    again.config_dir = b.dir.path();
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.vpn.at(name).ip4, ip("10.77.0.170"));
    EXPECT_EQ(again.vpn.at(name).lease_ip4, 0u);

    // What a request carries: the domain's address, 0.0.0.0 for a new
    // member, and the host name.
    std::string host = os_host_name().substr(0, 255);
    bytes name_field;
    put_len(name_field, uint32_t(host.size()));
    name_field += host;
    b.rec.calls.record_p2p = true;
    struct row {
        uint32_t saved;
        std::string head;
    } rows[] = {{ip("10.77.0.170"), "05010a4d00aa"}, {0, "050100000000"}};
    for (const row& r : rows) {
        b.cfg.vpn[name].ip4 = r.saved;
        b.eng.vpn().setup_vpn_domain(mb, nullptr, false);
        b.rec.calls.reset();
        b.eng.vpn().send_rddp_dhcp_request(b.other);
        EXPECT_EQ(b.rec.calls.named("p2p_send"),
                  std::vector<std::string>{"p2p_send " + std::string(id_a) + " " + r.head + pair_hex(name_field)
                                           + " last=1 server=0"});
    }
    b.rec.calls.record_p2p = false;

    // The tunnel loses its last link: the gateway takes the address back.
    while (!ta().links.empty())
        a.eng.tun().delete_link(&ta(), ta().links.size() - 1);
    a.eng.tun().set_tunnel(&ta());
    EXPECT_TRUE(pool().client_ids().empty());
    EXPECT_EQ(a.other->vip4_addr, 0u);
    EXPECT_EQ(a.other->vpn->cfg.name, "");
}

// A member that keeps asking and never acknowledges: 100,000 requests once
// had the gateway queue 99,992 answers (+92 MB). While an answer is
// unacknowledged, a repeated request is dropped, logged under the drop
// log's limit; the answer itself keeps going out again.
TEST_F(gw_dhcp_pair, a_member_that_asks_and_never_acknowledges_gets_one_answer)
{
    gw->addr = ip("10.77.0.2");
    link_and_key();
    settle();
    ASSERT_TRUE(pool().find_client(id_b));
    rddp_session& s = *ta().rddp;
    ASSERT_EQ(s.unacked() + s.queued(), 0u);

    ab.drop_pct = 100; // nothing reaches the member, so nothing is acknowledged
    log_capture logs;
    bytes request("\x01\x0a\x4d\x00\xaa\x01m", 7);
    for (int i = 0; i < 1000; i++) {
        parser r(request);
        a.eng.vpn().on_rddp_dhcp(a.other, r);
    }
    EXPECT_EQ(s.unacked() + s.queued(), 1u) << "one answer";
    EXPECT_EQ(occurrences(logs.text(), "vpn: <- RDDP_dhcp (reply, "), 1u);
    EXPECT_EQ(occurrences(logs.text(), "vpn: -> RDDP_dhcp request from [" + std::string(id_b)
                                           + "] while its answer is unacknowledged, dropped\n"),
              size_t(drop_log::lines_per_second));

    // Once the member acknowledged, it is answered again.
    ab.drop_pct = 0;
    advance(1000);
    ASSERT_EQ(s.unacked() + s.queued(), 0u);
    parser r(request);
    a.eng.vpn().on_rddp_dhcp(a.other, r);
    EXPECT_EQ(occurrences(logs.text(), "vpn: <- RDDP_dhcp (reply, "), 2u);
}

} // namespace
