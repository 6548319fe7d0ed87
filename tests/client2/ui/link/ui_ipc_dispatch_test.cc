// The dispatcher of the engine's messages: which message each link state
// admits, what ends the link, the handshake as the listeners see it, and
// the small handlers of state, settings and results.

#include "client2/ui/link/ui_ipc_dispatch.h"

#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "../trace_listener.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

struct dispatch : ::testing::Test {
    ui_fixture f;
    trace_listener l;
    dispatch() { ui_add_cb(f.u, &l); }
    ~dispatch() override { ui_del_cb(f.u, &l); }

    void run(const bytes& m) { ui_ipc_dispatch(f.u, m); }
};

bytes hello_reply(uint8_t version, uint32_t id)
{
    bytes m(1, char(IPC_hello));
    msg_put_u8(m, version);
    uint32_t v[4] = {2, 3, 1, 0};
    version4_write(m, v);
    msg_put_u32(m, id);
    return m;
}

// The configuration record goes before the state record. The user name is a marker: finding it in
// f.cfg afterwards shows that the configuration was taken over.
bytes sync_reply(uint32_t status)
{
    bytes m(1, char(IPC_sync));
    shared_config c;
    c.username = "alice";
    shared_config_write(m, c);
    shared_state s;
    s.state = status;
    shared_state_write(m, s);
    return m;
}

bytes state_msg(uint32_t status, bool done)
{
    bytes m(1, char(IPC_set_state));
    shared_state s;
    s.state = status;
    s.step_done = done;
    shared_state_write(m, s);
    return m;
}

// Takes ints so that message constants and plain numbers mix in one list. Each is cut to one byte,
// so 149 goes out as 0x95.
bytes b(std::initializer_list<int> list)
{
    bytes m;
    for (int x : list)
        m.push_back(char(x));
    return m;
}

} // namespace

TEST_F(dispatch, state_gate_and_bad_messages)
{
    // The logs give state and type as numbers. The short IPC_create_net is malformed because a
    // result is one byte of code and four of argument: after the code 1 only two bytes are left.
    struct tcase {
        uint32_t state;
        bytes msg;
        bool closes;
        const char* log;
    } cases[] = {
        {IPCS_hello, state_msg(2, true), true, "ipc: invalid state 1 for message 129\n"},
        {IPCS_hello, sync_reply(2), true, "ipc: invalid state 1 for message 2\n"},
        {IPCS_sync, b({IPC_batch, 1}), true, "ipc: invalid state 2 for message 130\n"},
        {IPCS_sync, state_msg(2, true), true, "ipc: invalid state 2 for message 129\n"},
        {IPCS_sync, network_msg("n1"), false, "ipc: received set_network, [n1]"},
        {IPCS_dead, b({IPC_sm_message}), true, "ipc: invalid state 4 for message 139\n"},
        {IPCS_ready, b({0, 1, 2}), false, "synch_pend"},
        {IPCS_ready, b({149}), true, "ipc: unknown message type 149\n"},
        {IPCS_ready, b({46, 1}), true, "ipc: unknown message type 46\n"},
        {IPCS_ready, bytes(), true, "ipc: malformed message, type 0\n"},
        {IPCS_ready, b({IPC_set_config, 1, 0}), true, "ipc: malformed message, type 25\n"},
        {IPCS_ready, b({IPC_set_config, 1}), false, "ipc: received fn_set_config, 1 \n"},
        {IPCS_ready, b({IPC_create_net, 1, 0, 0}), true, "ipc: malformed message, type 5\n"},
        {IPCS_ready, b({IPC_req_refused, 4, 9, 9}), false, ""},
        {IPCS_ready, b({IPC_fn_modify}), false, ""},
        {IPCS_ready, b({IPC_ev_attach_needed, 0}), true, "ipc: malformed message, type 147\n"},
        {IPCS_ready, b({IPC_batch}), true, "ipc: malformed message, type 130\n"},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(to_hex(c.msg));
        log_capture log;
        // The model and the trace carry over from case to case, but the count of closes and the
        // link state must start afresh, or a case that ended the link would spoil the next.
        f.link.closes = 0;
        f.link.state = c.state;
        run(c.msg);
        EXPECT_EQ(f.link.closes, c.closes ? 1 : 0);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
    // The set_network of the initial records was applied, not delivered.
    EXPECT_NE(f.u.find_network("n1"), nullptr);
    // Two cases carry IPC_set_config; the one with a byte too many must be refused before a
    // listener hears of it, hence one call and not two.
    EXPECT_EQ(std::count(l.got.begin(), l.got.end(), "set_config 1"), 1);
    for (const std::string& g : l.got)
        EXPECT_NE(g.rfind("changed", 0), 0u) << g;
}

TEST_F(dispatch, handshake_as_the_listeners_see_it)
{
    // A record for a peer that no message below names, put there so that the sync answer has
    // something to remove.
    f.sta.peer_stas["gone"] = std::make_unique<win32_peer_sta>();
    f.link.state = IPCS_hello;
    run(hello_reply(ipc_protocol_version, 77));
    EXPECT_EQ(f.link.client_id, 77u);
    EXPECT_EQ(f.link.state, IPCS_sync);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(lower_hex(f.link.sent[0]), "02" "02656e" "00000000"); // sync, "en", a full interface

    // The initial records: applied, delivered together by the sync answer.
    run(domain_msg("dom", "n1"));
    run(network_msg("n1", "dom"));
    run(peer_msg("p1"));
    run(member_msg("n1", "p1"));
    EXPECT_EQ(f.link.closes, 0);
    // The status matters here: it is the online state that lets the leftover peer record be
    // dropped.
    run(sync_reply(STATE_online));
    EXPECT_EQ(f.link.closes, 0);
    EXPECT_EQ(f.link.state, IPCS_ready);
    EXPECT_EQ(f.cfg.username, "alice");
    EXPECT_EQ(l.got, (std::vector<std::string>{"new domain dom", "new network n1", "new peer p1", "new member p1",
                                               "changed 49 33 17", "init 0", "state", "tray empty"}));
    EXPECT_EQ(f.u.find_network("n1")->domain, f.u.find_domain("dom"));
    // The statistics subscription follows the get_peer_cfg of the new peer.
    ASSERT_GE(f.link.sent.size(), 3u);
    EXPECT_EQ(f.link.sent[2][0], char(IPC_req_stats));
    // Online: the state records of peers the engine does not know go.
    EXPECT_EQ(f.sta.peer_stas.count("gone"), 0u);
    EXPECT_EQ(f.sta.peer_stas.count("p1"), 1u);
}

TEST_F(dispatch, another_protocol_version_ends_the_link_without_sync)
{
    // One below and one above the version 28 that the log reports for the interface, so both an
    // older and a newer engine are turned away.
    for (uint8_t v : {27, 29}) {
        f.link.state = IPCS_hello;
        f.link.closes = 0;
        l.got.clear();
        log_capture log;
        run(hello_reply(v, 5));
        EXPECT_EQ(l.got, std::vector<std::string>{"init 3"});
        EXPECT_EQ(f.link.closes, 1);
        EXPECT_TRUE(f.link.sent.empty());
        EXPECT_TRUE(log.contains("ipc: protocol version mismatch, ui [28], engine [" + std::to_string(v) +
                                 " \"2.3.1.0\"]\n"))
            << log.text();
    }
}

TEST_F(dispatch, first_sync_of_the_session_sends_the_pending_name_once)
{
    f.cfg.pending_nick = "desk";
    // The step is not done yet, so the name stays pending. The next message has the flag set and
    // sends it; the third finds the name cleared and sends nothing, though listeners hear of all
    // three.
    run(state_msg(16, false));
    EXPECT_TRUE(f.link.sent.empty());
    run(state_msg(16, true));
    run(state_msg(16, true));
    ASSERT_EQ(f.link.sent.size(), 1u);
    // Type 0x13, the length 4, then the letters of "desk".
    EXPECT_EQ(lower_hex(f.link.sent[0]), "13" "046465736b");
    EXPECT_TRUE(f.cfg.pending_nick.empty());
    EXPECT_EQ(std::count(l.got.begin(), l.got.end(), "state"), 3);
}

TEST_F(dispatch, results_reach_the_acknowledgement_listener)
{
    struct acker : ui_ack_cb {
        std::vector<std::pair<int, uint32_t>> got;
        void on_ack(uint8_t rc, uint32_t arg) override { got.emplace_back(rc, arg); }
    } a;
    // Without a listener a result is dropped.
    run(b({IPC_network_op, 1, 0, 0, 0, 9}));
    ui_set_ack_cb(f.u, &a);
    // The argument is big-endian: 0, 0, 1, type reads as 0x100 + type, so it differs for each
    // message and shows which one was delivered.
    for (int type : {IPC_create_net, IPC_join_net, IPC_network_op, IPC_set_pass, IPC_transfer_nw_ownship,
                     IPC_cli_attach})
        run(b({type, 3, 0, 0, 1, type}));
    run(b({IPC_ev_attach_needed}));
    run(b({IPC_ev_online_refused}));
    EXPECT_EQ(f.link.closes, 0);
    // Six and not seven: the result run before the listener was set is not kept for it.
    ASSERT_EQ(a.got.size(), 6u);
    EXPECT_EQ(a.got[5], std::make_pair(3, uint32_t(0x100 + IPC_cli_attach)));
    EXPECT_EQ(l.got, (std::vector<std::string>{"attach", "refused"}));
}
