// A gateway whose domain says "dhcp": its address source is the DHCP client
// of its bridged LAN, which sends through the domain's adapter and hears
// the LAN's replies from it; switching to "static" replaces it.

#include "client2/engine/vlan/dhcp_client.h"
#include "client2/engine/vlan/ip_pool_mgr.h"
#include "client2/engine/engine_fixture.h"
#include "dhcp_client_lease.h"
#include "support/log_capture.h"

namespace {

class gw_lan_dhcp : public engine_fixture {
protected:
    const std::string name = vpn_roaming_domain_name("G");

    // The gateway's domain, up once its probe of its LAN address ended.
    vpn_domain* gateway(bool lan_dhcp)
    {
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
        vpn_domain_cfg c;
        c.enabled = true;
        c.roaming = true;
        c.gateway = true;
        c.net_id = "G";
        c.lan_dhcp = lan_dhcp;
        cfg.vpn[name] = c;
        eng.vpn().add_vpn_domain(name, false);
        seams().finish_jobs();
        vpn_domain* d = eng.vpn().find(name);
        const uint8_t lan_host[6] = {2, 0, 0, 0, 0, 1};
        if (d->state == VPN_setting_up)
            d->gw().on_arp_resolved(d->addr, lan_host);
        EXPECT_EQ(d->state, VPN_up);
        return d;
    }
};

TEST_F(gw_lan_dhcp, the_lan_dhcp_client_speaks_through_the_gateways_adapter)
{
    log_capture logs;
    vpn_domain* d = gateway(true);
    ASSERT_NE(dynamic_cast<dhcp_client*>(d->ipmgr()), nullptr);
    EXPECT_TRUE(logs.contains("vpn: dhcp client created for [" + name + "] domain\n")) << logs.text();

    cfg.dhcp_log = true;
    const mac_addr member{0x06, 0x54, 0x4e, 0, 0, 7};
    d->ipmgr()->renew("1000007", 0, member, "member");
    EXPECT_TRUE(logs.contains("vpn: dhcp, sending DISCOVER (")) << logs.text();
    uint32_t xid = 0;
    const std::string sent = logs.text();
    ASSERT_EQ(sscanf(sent.c_str() + sent.find("sending DISCOVER (") + 18, "%x", &xid), 1);

    // The server's OFFER, read from the adapter like any LAN frame.
    sent_frame discover;
    discover.xid = xid;
    discover.chaddr = member;
    std::vector<uint8_t> offer = server_reply(discover, 2, 0x0a4d0078).frame();
    d->on_frame(offer.data(), uint32_t(offer.size()));
    EXPECT_TRUE(logs.contains("vpn: dhcp, <- OFFER 10.77.0.120/255.255.255.0")) << logs.text();
    EXPECT_TRUE(logs.contains("vpn: dhcp, sending REQUEST (")) << logs.text();

    // "static" again: the static pool takes over.
    vpn_domain_cfg c = cfg.vpn[name];
    c.lan_dhcp = false;
    d->config(c);
    EXPECT_NE(dynamic_cast<ip_pool_mgr*>(d->ipmgr()), nullptr);
}

} // namespace
