// The report of the local IPv4 adapters to the servers (message 62): sent
// after a gateway network member's domain came up renumbered, once, at the
// next change of local addresses, when the domain's adapter shows its
// address.

#include "client2/engine/session/server_session.h"
#include "client2/shared/server_msg_types.h"
#include "client2/engine/engine_fixture.h"
#include "support/hex.h"

namespace {

ip4_adapter adapter(const std::string& name, uint32_t address, uint32_t mask)
{
    ip4_adapter a;
    a.name = name;
    a.address = address;
    a.mask = mask;
    return a;
}

class adapter_report : public engine_fixture {
protected:
    adapter_report() { go_online(); }

    // A member's domain named `name`, up, whose lease clashes with the LAN:
    // its configuration renumbers it and reports the remap to the engine.
    vpn_domain* member_up(const std::string& name)
    {
        auto owned = std::make_unique<vpn_domain>(name, std::make_unique<mem_tap>(name, seams()), &eng.vpn(),
                                                  eng.ctx());
        vpn_domain* d = eng.vpn().adopt_domain(std::move(owned));
        d->state = VPN_up;
        remap(d);
        return d;
    }

    void remap(vpn_domain* d)
    {
        vpn_domain_cfg c;
        c.roaming = true;
        c.lease_ip4 = 0xC0A80114;
        c.lease_mask = 0xFFFFFF00;
        d->config(c);
        d->state = VPN_up; // as the adapter's configuration result sets it
    }

    // The reports sent since the last call.
    std::vector<bytes> reports()
    {
        std::vector<bytes> out;
        for (const bytes& frame : server_link.written)
            if (frame.size() > 8 && uint8_t(frame[8]) == msg_t21_log_nat)
                out.push_back(frame.substr(8));
        server_link.written.clear();
        return out;
    }
};

TEST_F(adapter_report, goes_once_when_the_domain_adapter_has_its_address)
{
    const std::string name = "Tarnell - 111222333";
    eng.ses().on_ip_change();
    EXPECT_TRUE(reports().empty()) << "no domain was remapped";

    const ip4_adapter lan = adapter("lan", 0xC0A8010A, 0xFFFFFF00);
    seams().ip4_adapters = {lan, adapter(name, 0, 0)};
    vpn_domain* d = member_up(name);
    eng.ses().on_ip_change();
    EXPECT_TRUE(reports().empty()) << "the adapter has no address yet";
    EXPECT_EQ(eng.vpn().report().report_waiting(), name);

    seams().ip4_adapters = {lan, adapter(name, 0x07010203, 0xFF000000)};
    eng.ses().on_ip_change();
    // type, flags 0x24 (192.168/16, a domain adapter in the remap prefix's
    // range), 18 bytes of records, each address and mask lowest octet first
    const std::vector<bytes> sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(to_hex(sent[0]), "3E 00 00 00 24 12 "
                               "00 0A 01 A8 C0 00 FF FF FF "
                               "01 03 02 01 07 00 00 00 FF");
    eng.ses().on_ip_change();
    remap(d);
    eng.ses().on_ip_change();
    EXPECT_TRUE(reports().empty()) << "reported once for the domain";
}

TEST_F(adapter_report, summarises_the_kinds_of_local_networks)
{
    struct row {
        const char* name;
        ip4_adapter local;
        uint32_t flags;
    };
    const row rows[] = {
        {"10/8 with mask 255.0.0.0", adapter("a", 0x0A000005, 0xFF000000), 0x11},
        {"10/8, narrower", adapter("a", 0x0A010203, 0xFFFF0000), 0x01},
        {"172.16/12", adapter("a", 0xAC1F0001, 0xFFFF0000), 0x02},
        {"172.32 is public", adapter("a", 0xAC200001, 0xFFFF0000), 0x08},
        {"192.168/16", adapter("a", 0xC0A80001, 0xFFFFFF00), 0x04},
        {"anything else", adapter("a", 0x08080808, 0xFFFFFF00), 0x08},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A domain of its own per row: each domain is reported once.
        const std::string name = "Tarnell - " + std::to_string(100000000 + n++);
        // The domain's adapter outside the remap prefix's range adds nothing.
        seams().ip4_adapters = {r.local, adapter(name, 0x05010203, 0xFF000000)};
        member_up(name);
        eng.ses().on_ip_change();
        const std::vector<bytes> sent = reports();
        ASSERT_EQ(sent.size(), 1u);
        parser p(sent[0]);
        p.take(1);
        EXPECT_EQ(msg_get_u32(p), r.flags);
    }
}

} // namespace
