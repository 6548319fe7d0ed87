// The network and tunnel tests over a model that the dispatcher fills from
// engine messages: their texts, lines and levels, the cut of an overlong
// line, and walks that go on when an engine event inside a progress call
// removes a network or a peer.

#include "client2/ui/win32/diagnosis/dt_networks.h"
#include "client2/ui/win32/diagnosis/dt_tunnels.h"

#include "client2/shared/peer_info.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "diag_recorder.h"
#include "support/ui_fixture.h"
#include "support/ui_messages.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// A recorder that may dispatch engine messages from inside a progress call,
// as the window's message pump does.
struct pumping_recorder : diag_recorder {
    // Empty unless a test sets it. Assigning a fresh pumping_recorder to `rec` clears it along
    // with the recorded results.
    std::function<void(const std::string&)> pump;
    void set_progress(const std::string& text) override
    {
        // Recording comes before the pump, so the text is in `progress` even when the pumped
        // message removes the very item it names.
        diag_recorder::set_progress(text);
        if (pump)
            pump(text);
    }
};

// The case tables fill this by position, as in {1u << 3, true, {}}, so the order of the fields
// matters. An empty `link_kinds` gives a peer without links, and a nickname left out stays "nick".
struct peer_spec {
    uint32_t warnings = 0;
    bool tunnel_error = false;
    std::vector<uint8_t> link_kinds;
    std::string nickname = "nick";
};

// Networks, peers and memberships sent here stay in the model until a delete message or the end of
// the test, so a test with several rounds has to remove them itself.
struct dt_model_test : ::testing::Test, ui_fixture {
    pumping_recorder rec;

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void send(const bytes& m) { ui_ipc_dispatch(u, m); }
    void network(const std::string& id, bool online)
    {
        shared_network n;
        n.id = id;
        n.name = "net " + id;
        n.online = online ? 1 : 0;
        bytes m(1, char(IPC_set_network));
        shared_network_write(m, n);
        send(m);
    }
    void peer(const std::string& id, const peer_spec& s)
    {
        peer_info r;
        r.peer.id = id;
        r.peer.nickname = s.nickname;
        r.peer.status_bits = s.warnings;
        r.tunnel_error = s.tunnel_error ? 1 : 0;
        // Links are numbered from 1 in the order of `link_kinds`, so two of the same kind still
        // have different ids within the peer.
        uint32_t link_id = 1;
        for (uint8_t kind : s.link_kinds) {
            shared_link l;
            l.id = link_id++;
            l.kind = kind;
            r.links.push_back(l);
        }
        bytes m(1, char(IPC_set_peer));
        peer_info_write(m, r);
        send(m);
    }
    void member(const std::string& net, const std::string& peer_id, bool online)
    {
        bytes m(1, char(IPC_set_member));
        msg_put_string(m, net);
        msg_put_string(m, peer_id);
        shared_member r;
        r.online = online ? 1 : 0;
        shared_member_write(m, r);
        send(m);
    }
    // A peer that is a member of `net`, its state worked out from both.
    void peer_in(const std::string& net, const std::string& id, const peer_spec& s, bool member_online = true)
    {
        peer(id, s);
        member(net, id, member_online);
        // The same record goes out again because the first one arrived before the membership did.
        // This second message lets the state take the membership into account.
        peer(id, s);
    }
    // The DTTunnels object is gone when this returns, so what the callers check afterwards comes
    // from `rec` alone.
    void run_tunnels()
    {
        DTTunnels t(&rec, u);
        t.run();
    }
};

} // namespace

TEST_F(dt_model_test, networks_lists_the_offline_ones_in_id_order)
{
    DTNetworks none(&rec, u);
    none.run();
    EXPECT_EQ(rec.name, "Networks");
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.details, "");
    EXPECT_EQ(rec.code(), DIAG_green);

    // Sent in descending order, so the ascending progress below can't be mere order of arrival.
    network("300", true);
    network("200", false);
    network("100", false);
    DTNetworks t(&rec, u);
    t.run();
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"100", "200", "300"}));
    // `rec` is not reset between the two runs, so this counts both. The first run had no network
    // to walk and added nothing to `progress`.
    EXPECT_EQ(rec.finishes, 2);
    EXPECT_TRUE(rec.go_on);
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.info, "You are offline in some networks");
    EXPECT_EQ(rec.details, "You are offline in these networks: \n\t[100]\n\t[200]");
}

TEST_F(dt_model_test, networks_online_in_all_is_green_without_details)
{
    network("1", true);
    network("2", true);
    DTNetworks t(&rec, u);
    t.run();
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.details, "");
}

TEST_F(dt_model_test, a_network_removed_during_the_walk_is_not_reported)
{
    network("1", false);
    network("2", false);
    network("3", false);
    // Network 2 is deleted while the walk is still at 1, so it must appear neither in the progress
    // nor in the details, and the walk must still reach 3.
    rec.pump = [&](const std::string& text) {
        if (text == "1")
            send(id_msg(IPC_del_network, "2"));
    };
    DTNetworks t(&rec, u);
    t.run();
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(rec.details, "You are offline in these networks: \n\t[1]\n\t[3]");
}

TEST_F(dt_model_test, tunnels_words_each_peer_by_its_state_and_warnings)
{
    struct tunnel_case {
        const char* what;
        peer_spec spec;
        bool network_online;
        bool member_online;
        const char* line; // after " <name> "; null: no line
        uint32_t level;
    };
    // Texts and level are separate results. Bits 12 and 13 alone give yellow; adding bit 14 gives
    // red and puts its text first, so the texts don't follow ascending bit order. Bit 5 has no
    // text, yet still yields a yellow line holding only the newline.
    const tunnel_case cases[] = {
        {"unreachable", {0, true, {}}, true, true, "Can't be reached\n", DIAG_red},
        {"unreachable with a warning", {1u << 3, true, {}}, true, true, "Can't be reached"
                                                                          "Peer used untrusted key\n\t\n",
         DIAG_red},
        {"set-up in progress", {0, false, {}}, true, true, "Tunnel setup in progress\n", DIAG_yellow},
        {"offline sharing an online network", {0, false, {}}, true, false, "Offline\n", DIAG_yellow},
        {"offline sharing only offline networks", {0, false, {}}, false, true, nullptr, DIAG_green},
        {"encryption and compression mismatch", {(1u << 12) | (1u << 13), false, {1}}, true, true,
         "Mismatched encryption setting\n\tMismatched compression setting\n\t\n", DIAG_yellow},
        {"blocked as well", {(1u << 12) | (1u << 13) | (1u << 14), false, {1}}, true, true,
         "Tunnel is currently blocked\n\tMismatched encryption setting\n\tMismatched compression setting\n\t\n",
         DIAG_red},
        {"warnings over an offline network's link", {1u << 25, false, {1}}, false, true,
         "Mismatched IPv4/IPv6 mode\n\t\n", DIAG_yellow},
        {"a best link of no kind", {0, false, {0}}, true, true, "No tunnel\n", DIAG_red},
        {"healthy", {0, false, {1}}, true, true, nullptr, DIAG_green},
        {"only unworded bits", {1u << 5, false, {1}}, true, true, "\n", DIAG_yellow},
    };
    for (const tunnel_case& c : cases) {
        SCOPED_TRACE(c.what);
        rec = pumping_recorder{};
        network("n1", c.network_online);
        peer_in("n1", "peer-1", c.spec, c.member_online);
        run_tunnels();
        EXPECT_EQ(rec.name, "Tunnels");
        EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking: peer-1"}));
        EXPECT_EQ(rec.code(), c.level);
        EXPECT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.go_on);
        if (c.line) {
            EXPECT_EQ(rec.info, "Problems found");
            EXPECT_EQ(rec.details, std::string("Peer details:\n nick ") + c.line);
        } else {
            EXPECT_EQ(rec.info, "OK");
            EXPECT_EQ(rec.details, "");
        }
        // All rows use the same two ids. Without these deletions the next row would update the
        // records left by this one instead of starting from an empty model.
        send(id_msg(IPC_del_peer, "peer-1"));
        send(id_msg(IPC_del_network, "n1"));
    }
}

TEST_F(dt_model_test, tunnels_names_peers_without_nickname_by_id_and_sees_state_zero)
{
    network("n1", true);
    // The explicit empty string replaces the default "nick", which makes the line fall back to the
    // id.
    peer_in("n1", "peer-a", {0, true, {}, ""});
    add_peer("peer-b", "bee"); // known, no set_peer yet: state 0
    run_tunnels();
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_EQ(rec.details, "Peer details:\n peer-a Can't be reached\n bee No information yet\n");
}

TEST_F(dt_model_test, a_peer_removed_during_the_walk_is_not_reported_and_the_walk_goes_on)
{
    network("n1", true);
    // The nickname equals the id, so the expected lines show directly which peers were reported.
    for (const char* id : {"p1", "p2", "p3"})
        peer_in("n1", id, {0, true, {}, id});
    // The pump of p1's progress removes p2; the pump of p3's removes p3
    // itself, whose line was taken before.
    rec.pump = [&](const std::string& text) {
        if (text == "Checking: p1")
            send(id_msg(IPC_del_peer, "p2"));
        if (text == "Checking: p3")
            send(id_msg(IPC_del_peer, "p3"));
    };
    run_tunnels();
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking: p1", "Checking: p3"}));
    EXPECT_EQ(rec.details, "Peer details:\n p1 Can't be reached\n p3 Can't be reached\n");
    // Of three peers p2 and p3 were deleted, which leaves p1. The count proves that p3 really
    // went, although its line is reported.
    EXPECT_EQ(u.peer_count(), 1u);
}

TEST(dt_tunnels_words, warning_text_and_the_cut_of_an_overlong_line)
{
    ASSERT_TRUE(lng_parse(""));
    EXPECT_EQ(tunnel_warning_text(0), "");
    // The mask covers bits 5 to 7, 9 to 11 and 26 to 31.
    EXPECT_EQ(tunnel_warning_text(0xFC000EE0u), ""); // none of the worded bits
    // Each text ends in a newline and a tab, the last one too. That is why the lines expected from
    // the tunnel test end in "\n\t\n": the final newline closes the peer's line.
    EXPECT_EQ(tunnel_warning_text((1u << 15) | (1u << 0) | (1u << 19)),
              "Tunnel is failing\n\tMismatched authentication method\n\tPeer's IP is not unique\n\t");

    // The starting "x" must survive, which shows that the line is appended. With an empty nickname
    // the id takes its place.
    std::string details = "x";
    add_peer_line(details, "", "id-1", "text");
    EXPECT_EQ(details, "x id-1 text\n");

    // Two-byte characters: the cut keeps whole characters, 1024 of them.
    std::string nick;
    for (int i = 0; i < 2000; ++i)
        nick += "\xC3\xA9";
    details.clear();
    add_peer_line(details, nick, "id-1", "text");
    // The leading space counts as one of the 1024 characters, which leaves 1023 of the nickname at
    // two bytes each: 2046 bytes, or 2047 with the space. The rest of the nickname, the text and
    // the closing newline are all cut off.
    EXPECT_EQ(details, " " + nick.substr(0, 2 * 1023));
}
