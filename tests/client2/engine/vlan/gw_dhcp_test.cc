// Address assignment of gateway networks on one engine of the test's own:
// what a member makes of the gateway's replies, what the gateway answers
// when its pool has no address, when the client is a mobile one, and
// when a member has not asked yet. Replies come in as the peer-to-peer
// dispatch hands them over; what goes out is the transport double's
// p2p_send line or the server message on the control connection.

#include "client2/engine/store/peer_files.h"
#include "client2/engine/vlan/ip_pool_mgr.h"
#include "common/text_forms.h"
#include "client2/engine/engine_fixture.h"
#include "support/log_capture.h"

namespace {

uint32_t gw_ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

std::string gw_hex(const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class gw_dhcp : public engine_fixture {
protected:
    const std::string name = vpn_roaming_domain_name("G");

    gw_dhcp()
    {
        rec.calls.record_p2p = true;
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
    }

    // The network's domain, up; a gateway's with a static pool of
    // 10.77.0.160-10.77.0.161 routing 198.51.100.0/24.
    vpn_domain* domain(bool gateway)
    {
        vpn_domain_cfg c;
        c.enabled = true;
        c.roaming = true;
        c.gateway = gateway;
        c.net_id = "G";
        if (gateway) {
            c.lan_dhcp = false;
            c.start_ip = gw_ip("10.77.0.160");
            c.end_ip = gw_ip("10.77.0.161");
            c.netmask = gw_ip("255.255.255.0");
            c.def_gateway = gw_ip("10.77.0.1");
            c.dns_servers = {gw_ip("10.77.0.1"), gw_ip("10.77.0.3")};
            c.dns_suffix = "lan.example";
            c.subnets = {{gw_ip("198.51.100.0"), gw_ip("255.255.255.0")}};
        }
        cfg.vpn[name] = c;
        eng.vpn().add_vpn_domain(name, false);
        seams().finish_jobs();
        vpn_domain* d = eng.vpn().find(name);
        // A gateway waits for the answer to its ARP probe, a member for
        // its adapter's configuration.
        static constexpr uint8_t lan_mac[6] = {0x52, 0x54, 0, 0, 0, 1};
        if (d->state == VPN_setting_up && d->gw().arp)
            d->gw().arp->learn(d->addr, lan_mac);
        else if (d->state == VPN_setting_up)
            d->on_tap_config(true);
        EXPECT_EQ(d->state, VPN_up);
        if (gateway)
            d->addr = gw_ip("10.77.0.2");
        return d;
    }

    peer* placed(const std::string& id, uint32_t bits)
    {
        peer* p = known_peer(id);
        p->bits = bits;
        p->assigned_ip4 = gw_ip("5.1.2.3");
        shared_peer_cfg pc;
        pc.mask = PCM_domain;
        pc.domain = name;
        engine_save_peer_pc(cfg, id, pc);
        eng.vpn().move_vpn_peer(p);
        return p;
    }

    // A member's request as it arrives at the gateway (type byte read).
    void request(peer* p, const char* asked, const std::string& host)
    {
        bytes m;
        msg_put_u8(m, 1);
        msg_put_u32(m, gw_ip(asked));
        msg_put_string(m, host);
        parser r(m);
        eng.vpn().on_rddp_dhcp(p, r);
    }

    std::vector<std::string> sent()
    {
        std::vector<std::string> out = seams().named("p2p_send");
        seams().reset();
        return out;
    }

    std::vector<bytes> to_server()
    {
        std::vector<bytes> out;
        for (const bytes& f : server_link.written)
            out.push_back(f.substr(8));
        server_link.written.clear();
        return out;
    }
};

// The head of a reply: type, operation, gateway 10.77.0.2, the address
// and mask.
bytes reply_head(const char* addr, const char* mask)
{
    bytes m;
    msg_put_u8(m, 2);
    msg_put_u32(m, gw_ip("10.77.0.2"));
    msg_put_u32(m, gw_ip(addr));
    msg_put_u32(m, gw_ip(mask));
    return m;
}

TEST_F(gw_dhcp, a_member_keeps_what_a_reply_read_whole_carries)
{
    vpn_domain* d = domain(false);
    peer* gw = placed("1-0-1", PBIT_current);

    bytes router{char(17)};
    msg_put_u32(router, gw_ip("10.77.0.1"));
    bytes dns{char(19)};
    msg_write_u32_list(dns, {gw_ip("10.77.0.1")});
    bytes bad_domain{char(18)};
    msg_put_string(bad_domain, "lan;reboot\n");
    bytes good_domain{char(18)};
    msg_put_string(good_domain, "lan-2.example");
    // A list that claims a million servers and holds one: nothing is
    // reserved for the count, and the reply is cut.
    bytes cut_dns{char(19)};
    put_len(cut_dns, 1000000);
    msg_put_u32(cut_dns, gw_ip("10.77.0.1"));

    struct row {
        const char* name;
        bytes options;
        bool whole;
        uint32_t router;
        std::string domain;
        size_t dns;
    } rows[] = {
        {"router, domain and DNS", router + good_domain + dns, true, gw_ip("10.77.0.1"), "lan-2.example", 1},
        {"an unknown tag ends the options, the earlier stand", router + bytes{char(99)} + dns, true,
         gw_ip("10.77.0.1"), "", 0},
        {"a domain that is no DNS name is left out", bad_domain + dns, true, 0, "", 1},
        {"cut inside a list: the old lease stays", router + cut_dns, false, gw_ip("10.77.0.1"), "lan-2.example", 1},
    };
    log_capture logs;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The previous reply's routed subnet goes unless the reply names it.
        cfg.vpn[name].subnets = {{gw_ip("198.51.100.0"), gw_ip("255.255.255.0")}};
        const vpn_domain_cfg before = cfg.vpn[name];
        bytes m = reply_head("10.77.0.170", "255.255.255.0") + r.options;
        parser p(m);
        if (!r.whole) {
            EXPECT_THROW(eng.vpn().on_rddp_dhcp(gw, p), parser::err);
            EXPECT_EQ(cfg.vpn[name], before);
            continue;
        }
        eng.vpn().on_rddp_dhcp(gw, p);
        const vpn_domain_cfg& e = cfg.vpn[name];
        EXPECT_EQ(e.lease_ip4, gw_ip("10.77.0.170"));
        EXPECT_EQ(e.ip4, gw_ip("10.77.0.170"));
        EXPECT_EQ(e.lease_router, r.router);
        EXPECT_EQ(e.lease_domain, r.domain);
        EXPECT_EQ(e.lease_dns.size(), r.dns);
        EXPECT_TRUE(e.subnets.empty());
        EXPECT_EQ(d->addr, gw_ip("10.77.0.170"));
        EXPECT_EQ(gw->vip4_addr, gw_ip("10.77.0.2"));
    }
    EXPECT_NE(logs.text().find("lan;reboot\\x0a"), std::string::npos) << "logged on one line";
}

// A member whose own LAN is the gateway's 192.168.1.0/24 sees the gateway
// where the translation moved that subnet.
TEST_F(gw_dhcp, a_member_installs_the_gateway_at_its_translated_address)
{
    ip4_adapter lan;
    lan.name = "lan";
    lan.address = gw_ip("192.168.1.10");
    lan.mask = gw_ip("255.255.255.0");
    seams().ip4_adapters = {lan};
    vpn_domain* d = domain(false);
    peer* gw = placed("1-0-1", PBIT_current);
    bytes m;
    msg_put_u8(m, 2);
    msg_put_u32(m, gw_ip("192.168.1.1"));
    msg_put_u32(m, gw_ip("192.168.1.50"));
    msg_put_u32(m, gw_ip("255.255.255.0"));
    parser p(m);
    eng.vpn().on_rddp_dhcp(gw, p);
    ASSERT_NE(d->nat_header.base, d->nat_header.net) << "renumbered";
    EXPECT_EQ(gw->vip4_addr, d->nat_header.base | 1);
    EXPECT_EQ(gw->vpn->cfg.ip4, d->nat_header.base | 1);
    EXPECT_EQ(d->addr, d->nat_header.base | 50);
}

TEST_F(gw_dhcp, the_gateway_serves_a_member_only_after_its_request_and_says_when_the_pool_is_empty)
{
    vpn_domain* d = domain(true);
    peer* m1 = placed("1-0-1", PBIT_current);
    peer* m2 = placed("1-0-2", PBIT_current);
    peer* m3 = placed("1-0-3", PBIT_current);
    ASSERT_NE(d->ipmgr(), nullptr);
    seams().reset();
    {
        log_capture logs;
        eng.vpn().gw_dhcp().renew_peer_ip(m1);
        EXPECT_EQ(logs.text(), "") << "nothing before the member asked";
    }
    EXPECT_TRUE(sent().empty());

    log_capture logs;
    request(m1, "0.0.0.0", "one");
    request(m2, "10.77.0.160", "two\nvpn: forged"); // taken: the next free one
    request(m3, "0.0.0.0", "three");                 // none left
    EXPECT_EQ(logs.text().find("\nvpn: forged"), std::string::npos) << "a host name stays on its line";
    EXPECT_NE(logs.text().find("two\\x0avpn: forged"), std::string::npos);
    // 05 02, the gateway's LAN address, the member's address and mask, then
    // router (17), domain (18), DNS servers (19) and the routed subnets (22).
    const std::string options = "110a4d0001" "120b" + gw_hex("lan.example") + "13020a4d00010a4d0003"
                                "1601c6336400ffffff00";
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "p2p_send 1-0-1 05020a4d00020a4d00a0ffffff00" + options + " last=1 server=0",
                          "p2p_send 1-0-2 05020a4d00020a4d00a1ffffff00" + options + " last=1 server=0",
                          "p2p_send 1-0-3 05020a4d00020000000000000000" "1601c6336400ffffff00 last=1 server=0",
                      }));
    EXPECT_EQ(m2->vip4_addr, gw_ip("10.77.0.161"));
    EXPECT_EQ(m2->vpn->cfg.name, "two\nvpn: forged");
    EXPECT_EQ(m3->vip4_addr, 0u);

    // A member that leaves gives its address to the next one.
    eng.vpn().release_ip(m1);
    EXPECT_EQ(m1->vip4_addr, 0u);
    request(m3, "0.0.0.0", "three");
    EXPECT_EQ(m3->vip4_addr, gw_ip("10.77.0.160"));
}

// A mobile client asks through the servers; the pool's answer goes back
// as server message 70, never as a peer-to-peer reply.
TEST_F(gw_dhcp, a_pending_mobile_client_is_answered_with_server_message_70)
{
    vpn_domain* d = domain(true);
    peer* mob = placed("1-0-5", PBIT_mobile | PBIT_current);
    go_online();
    seams().reset();
    eng.vpn().gw_dhcp().queue_mobile_ip_request("1-0-5");
    d->ipmgr()->renew("1-0-5", 0, mob->vpn->cfg.mac, "phone");
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(eng.vpn().gw_dhcp().mobile_ip_requests().empty());
    EXPECT_EQ(mob->vip4_addr, gw_ip("10.77.0.160"));
    bytes want;
    msg_put_u8(want, 70);
    msg_put_u32(want, 1000005);
    for (const char* v : {"10.77.0.160", "10.77.0.1", "10.77.0.3", "10.77.0.2", "255.255.255.0"})
        msg_put_u32(want, gw_ip(v));
    msg_put_string(want, "lan.example");
    EXPECT_EQ(to_server(), std::vector<bytes>{want});

    // The pool has nothing for another one: no reply of either kind, and
    // the request stays pending.
    request(placed("1-0-7", PBIT_current), "0.0.0.0", "seven");
    sent();
    peer* other = placed("1-0-6", PBIT_mobile | PBIT_current);
    eng.vpn().gw_dhcp().queue_mobile_ip_request("1-0-6");
    d->ipmgr()->renew("1-0-6", 0, other->vpn->cfg.mac, "phone");
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(to_server().empty());
    EXPECT_EQ(eng.vpn().gw_dhcp().mobile_ip_requests(), std::vector<std::string>{"1-0-6"});
}

} // namespace
