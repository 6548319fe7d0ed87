// Peers in the VPN domains of an engine of the test's own: where a peer is
// placed and with which addresses, the VPN information it is sent and the
// one it sends, the VPN bits of its status word, this client's own
// addresses and the members of gateway networks. The domains' adapters are
// in memory; what goes to a peer is the transport double's p2p_send line.

#include "client2/engine/roster/network.h"
#include "client2/engine/store/peer_files.h"
#include "../engine_fixture.h"
#include "support/log_capture.h"
#include "support/tmpfs_disk.h"

#include <cstring>

namespace {

constexpr uint32_t office_ip = 0x0a140005; // 10.20.0.5/16
constexpr uint32_t member_peer_ip = 0x0a140007;
constexpr uint32_t pbit_ip6 = 0x20;
constexpr uint32_t pbit_no_ip4 = 0x80;
constexpr std::array<uint8_t, 16> no_ip6{};

std::array<uint8_t, 16> vpn_ip6(uint32_t a)
{
    std::array<uint8_t, 16> v{};
    std::memcpy(v.data(), VPN_ip6_prefix.data(), 12);
    for (int i = 0; i < 4; i++)
        v[12 + i] = uint8_t(a >> (24 - 8 * i));
    return v;
}

bytes vpn_info(uint8_t mode, uint32_t ip4, uint8_t addr_type, uint32_t seen, uint32_t mask = 0xffff0000)
{
    bytes m;
    msg_put_u8(m, 4);
    msg_put_u8(m, mode);
    msg_put_u32(m, ip4);
    msg_put_u32(m, mask);
    msg_put_u8(m, addr_type);
    msg_put_u32(m, seen);
    return m;
}

std::string peers_hex(const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class vpn_peers : public engine_fixture {
protected:
    vpn_peers()
    {
        st.vip4_addr = office_ip;
        st.vip4_mask = 0xff000000;
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
    }

    vpn_domain* dom(const std::string& name)
    {
        return eng.vpn().find(name);
    }

    // A domain of its own address 10.20.0.5/16, up (layer 3) or enabled
    // (layer 2).
    vpn_domain* add_domain(const std::string& name, bool l2)
    {
        vpn_domain_cfg c;
        c.enabled = true;
        c.l2 = l2;
        c.addr_type = VPN_ADDR_local;
        c.ip4 = office_ip;
        c.mask = 0xffff0000;
        cfg.vpn[name] = c;
        eng.vpn().add_vpn_domain(name, false);
        vpn_domain* d = dom(name);
        seams().finish_jobs();
        if (d->state == VPN_setting_up)
            d->on_tap_config(true);
        return d;
    }

    // A peer whose settings name `domain`, with the servers' address and
    // bits, placed.
    peer* placed(const std::string& id, const std::string& domain, uint32_t bits, uint32_t server_ip4,
                 uint32_t addr_type = 1, uint32_t vpn_addr = 0, uint32_t rvpn_ip4 = 0)
    {
        peer* p = known_peer(id);
        p->rvpn_ip4 = rvpn_ip4;
        p->bits = bits;
        p->assigned_ip4 = server_ip4;
        shared_peer_cfg pc;
        pc.mask = PCM_domain | PCM_addr;
        pc.domain = domain;
        pc.addr_type = addr_type;
        pc.vpn_addr = vpn_addr;
        engine_save_peer_pc(cfg, id, pc);
        eng.vpn().move_vpn_peer(p);
        return p;
    }

    // Gateway network G, whose domain is `gw_name` (made here), and
    // current peer 111 in the default domain.
    ref_ptr<network> gateway_and_peer(const std::string& gw_name, peer*& p)
    {
        vpn_domain_cfg rc;
        rc.roaming = true;
        rc.net_id = "G";
        cfg.vpn[gw_name] = rc;
        eng.vpn().add_vpn_domain(gw_name, false);
        auto gw = ref_ptr<network>::adopt(new network);
        gw->rec.id = "G";
        gw->rec.bits = NBIT_roaming;
        p = known_peer("111");
        p->bits = PBIT_current;
        eng.vpn().move_vpn_peer(p);
        return gw;
    }

    // What went to the peers through the transport, taken.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out = seams().named("p2p_send");
        seams().reset();
        return out;
    }
};

// The record a layer-3 domain gets for a peer: its mode from the peer's
// bits, the address from the address type; the peer shows what it got.
TEST_F(vpn_peers, placing_builds_the_record_from_bits_and_address_type)
{
    add_domain("Office", false);
    struct row {
        const char* name;
        uint32_t bits;
        uint32_t addr_type;
        uint32_t rvpn_ip4;
        bool eth, ip4_up, ip6_up;
        uint32_t ip4;
        bool ip6;
    };
    const row rows[] = {
        {"legacy: IPv4 only", 0, 1, 0, false, true, false, member_peer_ip, false},
        {"current", PBIT_current, 1, 0, true, true, false, member_peer_ip, false},
        {"current with IPv6", PBIT_current | pbit_ip6, 1, 0, true, true, true, member_peer_ip, true},
        {"IPv6 only", PBIT_current | pbit_ip6 | pbit_no_ip4, 1, 0, true, false, true, 0, true},
        {"legacy ignores the family bits", pbit_ip6 | pbit_no_ip4, 1, 0, false, true, false, member_peer_ip, false},
        {"own setting", PBIT_current, 2, 0, true, true, false, 0x0a140909, false},
        {"peer's own before its information", PBIT_current, 3, 0, true, true, false, 0, false},
        {"peer's own", PBIT_current, 3, 0x0a140008, true, true, false, 0x0a140008, false},
        {"unknown type takes the servers'", PBIT_current, 9, 0, true, true, false, member_peer_ip, false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string id = "p" + std::to_string(n++);
        peer* p = placed(id, "Office", r.bits, member_peer_ip, r.addr_type, 0x0a140909, r.rvpn_ip4);
        ASSERT_NE(p->vpn, nullptr);
        const vpn_peer_cfg& c = p->vpn->cfg;
        EXPECT_EQ(p->vpn_domain, "Office");
        EXPECT_EQ(c.eth_mode, r.eth);
        EXPECT_EQ(c.l3_ip4_up, r.ip4_up);
        EXPECT_EQ(c.l3_ip6_up, r.ip6_up);
        EXPECT_EQ(c.ip4, r.ip4);
        EXPECT_EQ(c.ip6, r.ip6 ? vpn_ip6(member_peer_ip) : no_ip6);
        EXPECT_EQ(p->vip4_addr, r.ip4);
        EXPECT_EQ(p->vip6_addr, c.ip6);
        EXPECT_EQ(p->vpn->domain->by_ip4.count(vpn_peer_key(c)), 1u);
        eng.vpn().remove_vpn_peer(p);
    }
}

// A current peer is told our view whenever its address or domain changes,
// through the tunnel only; a legacy peer never; a domain being deleted
// sends its peers to "Null".
TEST_F(vpn_peers, vpn_information_follows_changes_and_never_goes_to_legacy_peers)
{
    rec.calls.record_p2p = true;
    add_domain("Office", false);
    seams().reset();
    peer* p = placed("111", "Office", PBIT_current, member_peer_ip);
    EXPECT_EQ(sent(), std::vector<std::string>{"p2p_send 111 " + peers_hex(vpn_info(0, office_ip, 1, member_peer_ip))
                                               + " last=1 server=0"});
    eng.vpn().move_vpn_peer(p);
    EXPECT_TRUE(sent().empty()) << "nothing changed";
    placed("222", "Office", 0, 0x0a140008);
    EXPECT_TRUE(sent().empty()) << "legacy peer";

    log_capture log;
    ASSERT_TRUE(eng.vpn().delete_vpn_domain("Office"));
    EXPECT_EQ(p->vpn_domain, vpn_null_domain);
    EXPECT_TRUE(log.contains("vpn: moving [111] from [Office] to [Null]\n")) << log.text();
    // The domain's last word, then "Null", layer 2 without an address.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "p2p_send 111 " + peers_hex(vpn_info(0, office_ip, 1, member_peer_ip)) + " last=1 server=0",
                          "p2p_send 111 " + peers_hex(vpn_info(1, 0, 1, member_peer_ip, 0)) + " last=1 server=0"}));
}

// The peer's VPN information is taken whole or not at all; a good one
// places the peer again and is shown.
TEST_F(vpn_peers, vpn_information_of_a_wrong_length_changes_nothing)
{
    add_domain("Office", false);
    peer* p = placed("111", "Office", PBIT_current, member_peer_ip);
    const bytes good = vpn_info(0, member_peer_ip, 1, office_ip).substr(1);
    for (const bytes& bad : {good.substr(0, 13), good + bytes(1, '\0'), bytes()}) {
        SCOPED_TRACE(bad.size());
        parser r(bad);
        EXPECT_THROW(eng.vpn().on_rddp_vpn_info(p, r), parser::err);
        EXPECT_EQ(p->rvpn_valid, 0);
        EXPECT_EQ(p->rvpn_ip4, 0u);
    }

    ipc_peer* c = client();
    parser r(good);
    eng.vpn().on_rddp_vpn_info(p, r);
    EXPECT_EQ(p->rvpn_valid, 1);
    EXPECT_EQ(p->rvpn_l2, 0);
    EXPECT_EQ(p->rvpn_ip4, member_peer_ip);
    EXPECT_EQ(p->rvpn_seen_ip4, office_ip);
    EXPECT_EQ(types(c), std::vector<uint8_t>{IPC_set_peer});
}

// The VPN bits of the status word for a current peer of a layer-3 domain
// up at 10.20.0.5/16, by what the peer's information says; the bits of
// other parts stay.
TEST_F(vpn_peers, status_bits_show_where_the_two_views_differ)
{
    add_domain("Office", false);
    struct row {
        const char* name;
        uint32_t server_ip4;
        uint8_t mode;
        uint32_t r, l;
        uint32_t bits;
    };
    const row rows[] = {
        {"agree", member_peer_ip, 0, member_peer_ip, office_ip, 0},
        {"layer 2 peer", member_peer_ip, 1, 0, 0, 0x200000},
        {"its own address differs", member_peer_ip, 0, 0x0a140008, office_ip, 0x800000},
        {"it sees us elsewhere", member_peer_ip, 0, member_peer_ip, 0x0a140006, 0x400000},
        {"both differ", member_peer_ip, 0, 0x0a140008, 0x0a140006, 0xC00000},
        {"agree across subnets", 0x0a150007, 0, 0x0a150007, office_ip, 0x1000000},
        {"no address for IPv4", 0, 0, 0, office_ip, 0x1100000},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        peer* p = placed("p" + std::to_string(n++), "Office", PBIT_current, r.server_ip4);
        p->status_bits = PST_blocked | 0xC00000;
        const bytes info = vpn_info(r.mode, r.r, 1, r.l).substr(1);
        parser pr(info);
        eng.vpn().on_rddp_vpn_info(p, pr);
        EXPECT_EQ(p->status_bits, PST_blocked | r.bits);
    }
}

// The domain's state shows on its peers; in a layer-2 domain a legacy
// peer, which speaks layer 3 only, shows the mode and that no protocol
// works, while a layer-2 peer shows nothing.
TEST_F(vpn_peers, status_bits_follow_the_domain_state_and_mode)
{
    vpn_domain* lab = add_domain("Lab", true);
    peer* legacy = placed("111", "Lab", 0, member_peer_ip);
    legacy->rvpn_valid = 1; // as the transport fills it when a link comes up
    peer* current = placed("222", "Lab", PBIT_current, 0x0a140008);
    const bytes l2 = vpn_info(1, 0, 1, 0).substr(1);
    parser r(l2);
    eng.vpn().on_rddp_vpn_info(current, r);
    eng.vpn().refresh_domain_peers(lab);
    EXPECT_EQ(legacy->status_bits, 0x2200000u);
    EXPECT_EQ(current->status_bits, 0u);

    vpn_domain* office = add_domain("Office", false);
    peer* p = placed("333", "Office", PBIT_current, member_peer_ip);
    ASSERT_EQ(office->state, VPN_up);
    EXPECT_EQ(p->status_bits, 0u);
    cfg.vpn["Office"].enabled = false;
    eng.vpn().setup_vpn_domain(office, nullptr, false);
    seams().finish_jobs();
    ASSERT_EQ(office->state, VPN_disabled);
    EXPECT_EQ(p->status_bits, 0x10000u);
}

// The own addresses follow VIP4Addr, VIP4Mask and the account's IPv4 and
// IPv6 bits; the user interfaces hear of a change only when asked to
// notify.
TEST_F(vpn_peers, own_addresses_follow_the_account_bits)
{
    struct row {
        const char* name;
        uint32_t vip4, bits;
        uint32_t ip4, mask;
        bool ip6;
    };
    const row rows[] = {
        {"IPv4 only", office_ip, 0, office_ip, 0xff000000, false},
        {"both", office_ip, 0x20, office_ip, 0xff000000, true},
        {"IPv6 only", office_ip, 0xa0, 0, 0, true},
        {"IPv4 off without IPv6 keeps IPv4", office_ip, 0x80, office_ip, 0xff000000, false},
        {"no address", 0, 0x20, 0, 0xff000000, false},
    };
    ipc_peer* c = client();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        st.vip4_addr = r.vip4;
        st.bits = r.bits;
        eng.vpn().vpn_info().update_own_vpn_addr(true);
        EXPECT_EQ(eng.vpn().vpn_info().own_ip4(), r.ip4);
        EXPECT_EQ(eng.vpn().vpn_info().own_mask(), r.mask);
        EXPECT_EQ(eng.vpn().vpn_info().own_ip6(), r.ip6 ? vpn_ip6(r.vip4) : no_ip6);
        EXPECT_EQ(eng.vpn().vpn_info().own_prefix(), r.ip6 ? 96 : 0);
        EXPECT_EQ(st.vip6_addr, eng.vpn().vpn_info().own_ip6());
        EXPECT_EQ(st.own_ip4, r.ip4);
    }
    take(c);
    eng.vpn().vpn_info().update_own_vpn_addr(true);
    EXPECT_TRUE(take(c).empty()) << "unchanged";
    st.vip4_addr = member_peer_ip;
    eng.vpn().vpn_info().update_own_vpn_addr(false);
    EXPECT_TRUE(take(c).empty()) << "not asked to notify";
}

// A member of a gateway network goes to that network's domain, marked in
// its settings file; leaving it, joining an ordinary network or the
// network's removal put it back into the default domain.
TEST_F(vpn_peers, gateway_members_sit_in_the_network_domain)
{
    const std::string gw_name = vpn_roaming_domain_name("G");
    peer* p = nullptr;
    auto gw = gateway_and_peer(gw_name, p);
    auto plain = ref_ptr<network>::adopt(new network);
    plain->rec.id = "N";
    ASSERT_EQ(p->vpn_domain, vpn_null_domain) << "the default domain is not built";

    auto in_gw = [&](bool expected) {
        shared_peer_cfg pc;
        engine_load_peer_pc(cfg, "111", pc, false);
        EXPECT_EQ(p->vpn_domain, expected ? gw_name : std::string(vpn_null_domain));
        EXPECT_EQ(eng.vpn().in_gateway_domain(p), expected);
        EXPECT_EQ((pc.mask & PCM_domain) != 0, expected);
    };
    member m{gw.get(), p, {}};
    member m2{plain.get(), p, {}};
    seams().record_p2p = true;
    seams().reset();
    eng.vpn().set_peer_vpn_domain(&m);
    in_gw(true);
    EXPECT_EQ(seams().named("setup_gw_vpn_peer").size(), 1u) << "the gateway's part installs it";
    EXPECT_TRUE(seams().named("p2p_send").empty()) << "no VPN information in a gateway domain";
    eng.vpn().set_peer_vpn_domain(&m);
    in_gw(true);
    EXPECT_EQ(seams().named("setup_gw_vpn_peer").size(), 1u) << "already there";

    eng.vpn().set_peer_vpn_domain(&m2);
    in_gw(false);
    eng.vpn().set_peer_vpn_domain(&m);
    eng.vpn().reset_peer_vpn_domain(&m2);
    in_gw(true);
    eng.vpn().reset_peer_vpn_domain(&m);
    in_gw(false);

    // The network goes while it still lists the member.
    eng.vpn().set_peer_vpn_domain(&m);
    gw->members[p->id] = std::make_unique<member>(m);
    log_capture log;
    eng.vpn().drop_net_vpn_domain(gw.get());
    in_gw(false);
    EXPECT_TRUE(log.contains("member_count(*n) == 0")) << log.text();
    EXPECT_FALSE(eng.vpn().find(gw_name));
}

// A gateway network's member whose settings file the disk cannot take
// stays where its stored file places it, and the log says that it was not
// moved: it said "set to" the new domain before the write, which failed.
TEST_F(vpn_peers, a_domain_the_peer_file_cannot_take_is_logged_as_not_set)
{
    if (!tmpfs_disk_namespace())
        return;
    tmpfs_disk disk(dir.path());
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string gw_name = vpn_roaming_domain_name("G");
    peer* p = nullptr;
    auto gw = gateway_and_peer(gw_name, p);
    member m{gw.get(), p, {}};
    const std::string unwritten = ": its settings file could not be written\n";

    ASSERT_TRUE(disk.fill());
    log_capture log;
    eng.vpn().set_peer_vpn_domain(&m);
    EXPECT_EQ(p->vpn_domain, vpn_null_domain);
    EXPECT_TRUE(log.contains("vpn: peer 111 not set to " + gw_name + unwritten)) << log.text();
    EXPECT_FALSE(log.contains("vpn: peer 111 set to")) << log.text();

    disk.free();
    eng.vpn().set_peer_vpn_domain(&m);
    ASSERT_EQ(p->vpn_domain, gw_name);
    ASSERT_TRUE(disk.fill());
    eng.vpn().reset_peer_vpn_domain(&m);
    EXPECT_EQ(p->vpn_domain, gw_name) << "its file still names the network's domain";
    EXPECT_TRUE(log.contains("vpn: peer 111 not set to Tarnell" + unwritten)) << log.text();
}

} // namespace
