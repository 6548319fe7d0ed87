/*
 * Checks how a peer's derived values and display texts follow from its fields, on objects built by
 * hand, with no `ui` and no messages. The first two tests fill in links and online flags, call
 * update_state() and then read the best link, its kind and the peer's state; the call must come
 * last, as it computes them from what is set by then. The other two pass a peer to the text
 * functions and compare the strings, including those for a missing nickname and a null peer.
 */
#include "client2/ui/model/ui_model.h"

#include <gtest/gtest.h>

namespace {

struct link_spec {
    uint32_t id;
    uint8_t kind;
    uint8_t state;
    bool tcp;
    uint32_t rank;
};

void set_links(peer& p, std::initializer_list<link_spec> links)
{
    // Clearing frees the old links but leaves tunnel.best as it was, so update_state() has to run
    // before best is read again.
    p.tunnel.links.clear();
    for (const link_spec& s : links) {
        auto l = std::make_unique<peer_link>();
        l->id = s.id;
        l->kind = s.kind;
        l->state = s.state;
        l->tcp = s.tcp;
        l->remote_id = s.rank;
        p.tunnel.links.push_back(std::move(l));
    }
}

// A peer that is a member of one network; both online flags as given.
struct peer_in_network {
    win32_network net;
    win32_member m;
    win32_peer p;

    // The pointers lead to members of this same object, so a copy would still point into the
    // original. Only the peer's side is filled; the network's own member list stays empty.
    peer_in_network(bool member_online, bool network_online)
    {
        net.id = "net1";
        net.online = network_online;
        m.online = member_online;
        m.n = &net;
        m.p = &p;
        p.id = "090-123-456";
        p.members["net1"] = &m;
    }
};

} // namespace

// The best link: state first, then type, then the ranking word (0 first,
// else the larger), then UDP before TCP; the kind follows from the best.
TEST(ui_model, best_link_and_kind)
{
    struct tcase {
        const char* name;
        std::initializer_list<link_spec> links;
        uint32_t best_id;
        // 1 goes with a direct link. A relayed one gives 3 for the words 5, 9 and 0x1FFFF, and 2
        // for 0 and from 0x20000 on, so the word 0 ranks first yet counts as far.
        uint32_t kind;
    } cases[] = {
        {"UDP beats TCP with equal words", {{1, LINK_T_direct, 0, true, 7}, {2, LINK_T_direct, 0, false, 7}}, 2, 1},
        {"relayed word 5 beats 3", {{1, LINK_T_relay, 0, false, 3}, {2, LINK_T_relay, 0, false, 5}}, 2, 3},
        {"relayed word 0 beats 5 and 3",
         {{1, LINK_T_relay, 0, false, 3}, {2, LINK_T_relay, 0, false, 5}, {3, LINK_T_relay, 0, false, 0}}, 3, 2},
        {"a failing direct link loses to an ok relayed one",
         {{1, LINK_T_direct, 2, false, 0}, {2, LINK_T_relay, 0, false, 9}}, 2, 3},
        {"relayed word 0x20000 is far", {{1, LINK_T_relay, 0, false, 0x20000}}, 1, 2},
        {"relayed word 0x1FFFF is near", {{1, LINK_T_relay, 0, false, 0x1FFFF}}, 1, 3},
        {"direct beats server", {{1, LINK_T_server, 0, false, 0}, {2, LINK_T_direct, 0, true, 0}}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer_in_network f(true, true);
        set_links(f.p, c.links);
        f.p.update_state();
        ASSERT_NE(f.p.tunnel.best, nullptr);
        EXPECT_EQ(f.p.tunnel.best->id, c.best_id);
        EXPECT_EQ(f.p.tunnel.link_kind, c.kind);
        EXPECT_EQ(f.p.tunnel.best_state, f.p.tunnel.best->state);
        EXPECT_EQ(f.p.state, 4u);
    }
}

TEST(ui_model, peer_state_table)
{
    struct tcase {
        // Without a link, an offline peer is 1 even with the tunnel flag set; online, the flag
        // decides between 2 and 3. With a link the state is 4, or 5 when the network is offline
        // though the member flag is on.
        const char* name;
        bool member_online;
        bool network_online;
        bool tunnel_flag;
        bool link;
        uint32_t state;
    } cases[] = {
        {"offline, no link", false, true, false, false, 1},
        {"online network, offline member", false, true, true, false, 1},
        {"online, no link", true, true, false, false, 2},
        {"online, no link, tunnel flag", true, true, true, false, 3},
        {"online with a link", true, true, false, true, 4},
        {"a link but the network offline", true, false, false, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer_in_network f(c.member_online, c.network_online);
        f.p.tunnel.tunnel_flag = c.tunnel_flag;
        if (c.link)
            set_links(f.p, {{1, LINK_T_direct, 0, false, 0}});
        f.p.update_state();
        EXPECT_EQ(f.p.state, c.state);
        EXPECT_EQ(f.p.tunnel.best != nullptr, c.link);
        EXPECT_EQ(f.p.tunnel.link_kind, c.link ? 1u : 0u);
    }
}

TEST(ui_model, address_text)
{
    shared_peer_cfg pc;
    pc.mask = 0x800;
    pc.alias_addr = 0x05010203;
    ui_domain roaming;
    roaming.roaming = 1;

    struct tcase {
        const char* name;
        // Bit 0x80 on either side is enough for IPv6, but a roaming domain overrules it even when
        // both sides have it.
        uint32_t peer_bits;
        uint32_t own_bits;
        bool in_roaming_domain;
        bool alias;
        const char* text;
        bool ip4;
    } cases[] = {
        {"plain IPv4", 0, 0, false, false, "10.1.2.3", true},
        {"the alias in place of the address", 0, 0, false, true, "5.1.2.3", true},
        {"IPv6 by the peer's bits", 0x80, 0, false, false, "fd54:6172:6e65:6c6c::a01:203", false},
        {"IPv6 by the client's own bits", 0, 0x80, false, false, "fd54:6172:6e65:6c6c::a01:203", false},
        {"a roaming domain keeps IPv4", 0x80, 0x80, true, false, "10.1.2.3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win32_peer p;
        p.vip4_addr = 0x0A010203;
        p.vip6_addr = {0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0, 0x0a, 0x01, 0x02, 0x03};
        p.bits = c.peer_bits;
        p.domain = c.in_roaming_domain ? &roaming : nullptr;
        p.pc = c.alias ? &pc : nullptr;
        shared_state own;
        own.bits = c.own_bits;
        // Starts as the opposite of the expected value, so a call that never writes the flag
        // fails.
        bool ip4 = !c.ip4;
        EXPECT_EQ(peer_address_text(p, own, &ip4), c.text);
        EXPECT_EQ(ip4, c.ip4);
    }
}

TEST(ui_model, title_text)
{
    win32_peer p;
    p.id = "090-123-456";
    EXPECT_EQ(peer_title_text(&p), "... - 090-123-456");
    p.nickname = "anna";
    EXPECT_EQ(peer_title_text(&p), "anna - 090-123-456");
    EXPECT_EQ(peer_title_text(nullptr), "");
}
