// A mobile client's address request (server message 70) at the gateway of
// its network: the gateway domain's static pool answers at once, and the
// answer goes back to the servers as message 70 with the address, the DNS
// servers, the gateway's LAN address, the mask and the DNS domain.

#include "../engine_fixture.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/shared/server_msg_types.h"
#include "common/text_forms.h"

namespace {

uint32_t ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

class mobile_address : public engine_fixture {
protected:
    const std::string name = vpn_roaming_domain_name("G");

    mobile_address()
    {
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
        vpn_domain_cfg g;
        g.enabled = true;
        g.roaming = true;
        g.gateway = true;
        g.net_id = "G";
        g.lan_dhcp = false;
        g.start_ip = ip("10.77.0.160");
        g.end_ip = ip("10.77.0.161");
        g.netmask = ip("255.255.255.0");
        g.def_gateway = ip("10.77.0.1");
        g.dns_suffix = "lan.example";
        g.dns_servers = {ip("10.77.0.53"), ip("10.77.0.54"), ip("10.77.0.55")};
        cfg.vpn[name] = g;
        eng.vpn().add_vpn_domain(name, false);
        seams().finish_jobs();
        gw = eng.vpn().find(name);
        // The gateway comes up at the answer to its ARP probe.
        static constexpr uint8_t lan_mac[6] = {0x52, 0x54, 0, 0, 0, 1};
        if (gw->state == VPN_setting_up && gw->gw().arp)
            gw->gw().arp->learn(gw->addr, lan_mac);
        else if (gw->state == VPN_setting_up)
            gw->on_tap_config(true);
        EXPECT_EQ(gw->state, VPN_up);
        gw->addr = ip("10.77.0.2"); // the gateway's LAN address, from its bridge
        go_online();
    }

    // A mobile client with the servers' number `number`, placed in the
    // gateway's domain.
    peer* mobile(const std::string& id)
    {
        peer* p = known_peer(id);
        p->bits = PBIT_mobile;
        shared_peer_cfg pc;
        pc.mask = PCM_domain;
        pc.domain = name;
        engine_save_peer_pc(cfg, id, pc);
        eng.vpn().move_vpn_peer(p);
        return p;
    }

    void request(uint32_t number)
    {
        bytes m;
        msg_put_u32(m, number);
        parser p(m);
        eng.tun().on_mobile_vpn_ip_request(p);
    }

    std::vector<bytes> to_server()
    {
        std::vector<bytes> out;
        for (const bytes& f : server_link.written)
            out.push_back(f.substr(8));
        server_link.written.clear();
        return out;
    }

    static bytes answer(uint32_t number, const uint32_t (&v)[5], const std::string& domain)
    {
        bytes m;
        msg_put_u8(m, msg_mobile_vpn_ip);
        msg_put_u32(m, number);
        for (uint32_t x : v)
            msg_put_u32(m, x);
        msg_put_string(m, domain);
        return m;
    }

    vpn_domain* gw = nullptr;
};

} // namespace

TEST_F(mobile_address, the_gateway_pool_answers_and_an_empty_pool_leaves_the_request_pending)
{
    peer* m1 = mobile("100-000-001");
    mobile("100-000-002");
    mobile("100-000-003");
    ASSERT_TRUE(m1->vpn && m1->vpn->domain == gw);

    request(100000001);
    std::vector<bytes> sent = to_server();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], answer(100000001, {ip("10.77.0.160"), ip("10.77.0.53"), ip("10.77.0.54"), ip("10.77.0.2"),
                                          ip("255.255.255.0")}, "lan.example"));
    EXPECT_EQ(m1->vip4_addr, ip("10.77.0.160")) << "the client's address in the domain";
    EXPECT_TRUE(eng.vpn().gw_dhcp().mobile_ip_requests().empty());

    // Asked again: the same address.
    request(100000001);
    sent = to_server();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(5, 4), bytes("\x0a\x4d\x00\xa0", 4));

    // The pool's two addresses are gone; the third client waits, once.
    request(100000002);
    to_server();
    request(100000003);
    request(100000003);
    EXPECT_TRUE(to_server().empty());
    EXPECT_EQ(eng.vpn().gw_dhcp().mobile_ip_requests(), std::vector<std::string>{"100-000-003"});
}
