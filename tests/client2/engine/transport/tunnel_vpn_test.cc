// Frames of the VPN domains through a keyed tunnel between two engines:
// a frame from one adapter leaves as the payload that the receiving peer
// takes (0x87 with its codes, 0x80 for a peer that does not know 0x87,
// nothing for what such a peer cannot take) and reaches the other adapter.

#include "../frame_tap.h"
#include "tunnel_pair.h"
#include "support/log_capture.h"

namespace {

constexpr uint32_t ip_a = 0x0a000001;
constexpr uint32_t ip_b = 0x0a000002;

using frame = std::vector<uint8_t>;

frame mac_of(uint32_t v4) { return {0x7a, 0x79, uint8_t(v4 >> 24), uint8_t(v4 >> 16), uint8_t(v4 >> 8), uint8_t(v4)}; }

// An Ethernet frame from the adapter of `from` to the peer `to`: a UDP
// packet over IPv4 or IPv6, or (layer 2) an unknown type.
frame adapter_frame(uint32_t from, uint32_t to, int kind)
{
    frame f = mac_of(to);
    frame src = mac_of(from);
    f.insert(f.end(), src.begin(), src.end());
    if (kind == 4) {
        f.insert(f.end(), {0x08, 0x00, 0x45, 0, 0, 36, 0, 0, 0, 0, 64, 17, 0, 0});
        for (uint32_t a : {from, to})
            f.insert(f.end(), {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
    } else if (kind == 6) {
        f.insert(f.end(), {0x86, 0xdd, 0x60, 0, 0, 0, 0, 16, 17, 64});
        for (uint32_t a : {from, to}) {
            auto v = vip6(a);
            f.insert(f.end(), v.begin(), v.end());
        }
    } else {
        f.insert(f.end(), {0x88, 0xb5});
    }
    f.insert(f.end(), {0x03, 0xe7, 0x03, 0xe8, 0, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    return f;
}

class tunnel_vpn : public tunnel_pair {
protected:
    struct placed {
        std::unique_ptr<vpn_domain> dom;
        frame_tap* tap = nullptr;
        vpn_peer* entry = nullptr;
    };

    tunnel_vpn()
    {
        // The tunnel is keyed by hand, not authenticated: the servicing
        // blocks no class of tunnel here (Peer.BlockMask 0).
        a.cfg.peer_defaults.block_mask = b.cfg.peer_defaults.block_mask = 0;
        link_up();
        key_tunnel();
    }
    ~tunnel_vpn() override
    {
        for (auto [s, p] : {std::pair{&a, &pa}, std::pair{&b, &pb}})
            unplace(*s, *p);
    }

    // A domain on side `s` (own address `own`) with the side's peer in it,
    // keyed by `other`.
    void place(tunnel_side& s, placed& p, uint32_t own, uint32_t other, bool l2)
    {
        unplace(s, p);
        s.st.vip4_addr = own;
        s.st.bits = 0x20;
        auto t = std::make_unique<frame_tap>();
        p.tap = t.get();
        p.dom = std::make_unique<vpn_domain>("T", std::move(t), nullptr, s.eng.ctx());
        vpn_domain_cfg c;
        c.l2 = l2;
        c.ip4 = own;
        c.mask = 0xff000000;
        c.ip6 = vip6(own);
        c.prefix = 96;
        p.dom->config(c);
        p.dom->enable();
        s.rec.calls.finish_jobs();
        p.entry = p.dom->add_peer(s.other);
        s.other->vpn = p.entry;
        vpn_peer_cfg pc;
        pc.eth_mode = pc.l3_ip4_up = pc.l3_ip6_up = true;
        pc.ip4 = other;
        pc.ip6 = vip6(other);
        p.dom->set_peer_cfg(p.entry, pc);
    }
    void unplace(tunnel_side& s, placed& p)
    {
        if (!p.dom)
            return;
        // The peer leaves the domain it is in: the engine may have placed
        // it again since, in its configured one.
        s.eng.vpn().remove_vpn_peer(s.other);
        p.dom.reset();
    }

    placed pa, pb;
};

TEST_F(tunnel_vpn, adapter_frames_reach_the_other_adapter_as_the_payload_the_peer_takes)
{
    struct row {
        const char* name;
        uint32_t bits; // what a knows of b
        bool l2;
        int kind;
        size_t head; // of the payload type: 2 for 0x87, 1 for 0x80; 0: nothing sent
    } rows[] = {
        {"ip4 in 0x87", PBIT_current | PBIT_vpn_87, false, 4, 2},
        {"ip6 in 0x87", PBIT_current | PBIT_vpn_87, false, 6, 2},
        {"ip4 in 0x80 to a peer without 0x87", PBIT_current, false, 4, 1},
        {"no ip6 for such a peer", PBIT_current, false, 6, 0},
        {"a whole layer-2 frame", PBIT_current | PBIT_vpn_87, true, 2, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        place(a, pa, ip_a, ip_b, r.l2);
        place(b, pb, ip_b, ip_a, r.l2);
        a.other->bits = r.bits;
        const uint64_t had = b.received(), had_bytes = b.received_bytes();
        frame f = adapter_frame(ip_a, ip_b, r.kind);
        pa.dom->on_frame(f.data(), uint32_t(f.size()));
        // An IPv4 frame after it shows that nothing more is on its way.
        frame marker = adapter_frame(ip_a, ip_b, 4);
        if (!r.l2)
            pa.dom->on_frame(marker.data(), uint32_t(marker.size()));
        const size_t want = (r.head ? 1 : 0) + (r.l2 ? 0 : 1);
        ASSERT_TRUE(run_until([&] { return pb.tap->written.size() == want; }));
        EXPECT_EQ(b.received() - had, want);
        // A layer-3 payload carries the packet without its Ethernet header;
        // the payload's type shows in the length of its head.
        const size_t eth = r.l2 ? 0 : 14;
        const size_t marker_head = (r.bits & PBIT_vpn_87) ? 2 : 1;
        const size_t want_bytes = (r.head ? r.head + f.size() - eth : 0) + (r.l2 ? 0 : marker_head + marker.size() - 14);
        EXPECT_EQ(b.received_bytes() - had_bytes, want_bytes);
        if (r.head) {
            frame want_frame = f;
            if (!r.l2) // the domain writes its own Ethernet header
                std::copy(pb.tap->mac, pb.tap->mac + 6, want_frame.begin());
            EXPECT_EQ(pb.tap->written[0], want_frame);
        }
    }
}

TEST_F(tunnel_vpn, a_blocked_peer_and_a_filtered_broadcast_send_nothing)
{
    place(a, pa, ip_a, ip_b, false);
    place(b, pb, ip_b, ip_a, false);
    a.other->bits = PBIT_current | PBIT_vpn_87;
    frame unicast = adapter_frame(ip_a, ip_b, 4);
    frame bcast = adapter_frame(ip_a, 0xffffffff, 4);
    std::fill(bcast.begin(), bcast.begin() + 6, 0xff);
    a.other->status_bits |= PST_blocked;
    pa.dom->on_frame(unicast.data(), uint32_t(unicast.size()));
    a.other->status_bits &= ~PST_blocked;
    a.other->vpn_filter = 1;
    pa.dom->on_frame(bcast.data(), uint32_t(bcast.size()));
    pa.dom->on_frame(unicast.data(), uint32_t(unicast.size()));
    ASSERT_TRUE(run_until([&] { return pb.tap->written.size() == 1; }));
    EXPECT_EQ(b.received(), 1u);
}

// The servers' bare frames (72) once went straight into the domain of
// whichever peer owned the tid, an ordinary keyed UDP link included: no MAC
// and no block applied. 72 is taken only on a mobile link, 57 only on a
// server link; anything else is a logged drop.
TEST_F(tunnel_vpn, bare_frames_of_the_servers_are_taken_only_on_a_mobile_link)
{
    place(b, pb, ip_b, ip_a, false);
    frame packet = adapter_frame(ip_a, ip_b, 4);
    packet.erase(packet.begin(), packet.begin() + 14);
    const auto server_msg = [&](uint32_t tid) {
        bytes m;
        msg_put_u32(m, tid);
        m.append(reinterpret_cast<const char*>(packet.data()), packet.size());
        return m;
    };
    log_capture logs;
    const uint32_t udp_tid = b.other->tun.links.at(0)->tid;
    bytes m = server_msg(udp_tid);
    parser p72(m);
    b.eng.tun().servers().on_mobile_link_frame(p72);
    parser p57(m);
    b.eng.tun().servers().on_server_link_packet(p57);
    run_until([] { return false; }, 3);
    EXPECT_TRUE(pb.tap->written.empty());
    EXPECT_EQ(b.received(), 0u);
    EXPECT_TRUE(logs.contains("ses: msg_mobile_pkt for tid 000000b1, a link of type 1, dropped\n")) << logs.text();
    EXPECT_TRUE(logs.contains("ses: msg_srv_pkt for tid 000000b1, a link of type 1, dropped\n")) << logs.text();
    EXPECT_FALSE(logs.contains("assert")) << logs.text();

    // A mobile client's frames reach the domain, unless the peer is blocked.
    b.other->bits = PBIT_mobile;
    make_link(b, LINK_T_mobile, 0x0309, 0x0309, 0, bytes());
    // Its first link placed the legacy peer again, in its configured
    // domain: back into the test's own.
    ASSERT_TRUE(b.other->vpn && b.other->vpn->domain != pb.dom.get());
    place(b, pb, ip_b, ip_a, false);
    for (bool blocked : {true, false}) {
        if (blocked)
            b.other->status_bits |= PST_blocked;
        else
            b.other->status_bits &= ~PST_blocked;
        bytes mm = server_msg(0x0309);
        parser p(mm);
        b.eng.tun().servers().on_mobile_link_frame(p);
        EXPECT_EQ(pb.tap->written.size(), blocked ? 0u : 1u);
    }
    EXPECT_TRUE(logs.contains("ses: msg_mobile_pkt from blocked peer [100-000-001], dropped\n")) << logs.text();
}

} // namespace
