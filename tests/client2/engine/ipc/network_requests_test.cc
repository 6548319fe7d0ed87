// The network requests through the dispatcher of an engine of the test's
// own whose control connection is a pipe that keeps what is written: the
// server messages on the wire, the waiting list, the refusals given at once,
// the online bookkeeping of network_op, and the replies that answer.

#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_state.h"
#include "../engine_fixture.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/private_bus.h"

namespace {

class network_requests : public engine_fixture {
protected:
    network_requests()
    {
        eng.ses().set_control_io(&server);
        st.state = STATE_online;
    }
    ~network_requests() override { eng.ses().set_control_io(nullptr); }

    network* known_network(const std::string& id, uint32_t perm = 0x18, uint32_t bits = 0, uint32_t mshp = 0)
    {
        auto n = ref_ptr<network>::adopt(new network);
        n->rec.id = id;
        n->rec.perm = perm;
        n->rec.bits = bits;
        n->rec.mshp = mshp;
        eng.ros().add_network(id, n);
        return n.get();
    }

    // The payloads (type byte and fields) written to the servers, taken.
    std::vector<bytes> sent()
    {
        std::vector<bytes> out;
        for (const bytes& f : server.written)
            out.push_back(f.size() >= 8 ? f.substr(8) : f);
        server.written.clear();
        return out;
    }

    // What the client got but the batch brackets that every server
    // message's handling sends, taken.
    std::vector<bytes> answers(ipc_peer* c)
    {
        std::vector<bytes> out;
        for (const bytes& m : take(c))
            if (m.empty() || uint8_t(m[0]) != IPC_batch)
                out.push_back(m);
        return out;
    }

    // A server reply, as the control connection hands it in.
    void reply(const bytes& payload)
    {
        bytes f;
        msg_put_u32(f, static_cast<uint32_t>(payload.size() + 4));
        msg_put_u32(f, 0);
        f += payload;
        eng.ses().on_server_message(f);
    }

    discard_pipe server;
};

bytes netop(const std::string& id, uint8_t op, uint8_t roaming = 0)
{
    return with_u8(with_u8(texts(IPC_network_op, {id}), op), roaming);
}

// Each row is one request that the servers must answer: the message it
// sends, with the client waiting and no answer yet.
TEST_F(network_requests, each_request_sends_its_server_message_and_waits)
{
    known_network("N1");
    struct row {
        const char* name;
        bytes request;
        const char* payload; // hex
    };
    const row rows[] = {
        {"create, empty password", texts(IPC_create_net, {"lan", ""}), "06 03 6c616e 00 00 00 00"},
        {"join, flag 7 sent as 1", with_u8(texts(IPC_join_net, {"lan", "pw"}), 7), "09 03 6c616e 02 7077 01"},
        {"leave goes out unchanged", netop("N1", 3), "0a 02 4e31 03"},
        {"new password", texts(IPC_set_net_pass, {"N1", "pw"}), "07 02 4e31 8a 02 7077"},
        {"bits, the second u32 ignored", with_u32(with_u32(texts(IPC_set_net_bits, {"N1"}), 0x11), 0x22),
         "07 02 4e31 85 00000011"},
        {"evict", texts(IPC_del_member, {"N1", "777"}), "07 02 4e31 83 20 01 03 373737"},
        {"approve", with_u8(texts(IPC_del_jreq, {"N1", "777"}), 9), "07 02 4e31 8d 21 01 03 373737"},
        {"reject", with_u8(texts(IPC_del_jreq, {"N1", "777"}), 0), "07 02 4e31 8d 20 01 03 373737"},
        {"unknown networks are the servers' business", texts(IPC_del_member, {"N9", "7"}),
         "07 02 4e39 83 20 01 01 37"},
        {"transfer", texts(IPC_transfer_nw_ownship, {"N1"}), "4a 02 4e31"},
    };
    ipc_peer* a = client();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        eng.ses().pending().clear();
        request(a, r.request);
        std::vector<bytes> out = sent();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(to_hex(out[0]), to_hex(hex_bytes(r.payload)));
        EXPECT_EQ(eng.ses().pending().waiting(), std::deque<ipc_peer*>{a});
        EXPECT_TRUE(take(a).empty());
    }
    EXPECT_TRUE(st.net_states.empty()) << "only going online and offline is recorded";
}

TEST_F(network_requests, refusals_are_answered_at_once_and_queue_nothing)
{
    known_network("N1", 0x08);
    known_network("N2", 0x10);
    struct row {
        const char* name;
        bytes request;
        bytes answer;
    };
    const row rows[] = {
        {"network_op, unknown network", netop("N9", 1), result(7, 18)},
        {"password, unknown network", texts(IPC_set_net_pass, {"N9", "pw"}), result(37, 16)},
        {"bits, unknown network", with_u32(with_u32(texts(IPC_set_net_bits, {"N9"}), 1), 0), result(37, 16)},
        {"password without the right", texts(IPC_set_net_pass, {"N2", "pw"}), result(37, 253)},
        {"bits without the right", with_u32(with_u32(texts(IPC_set_net_bits, {"N1"}), 1), 0), result(37, 253)},
    };
    ipc_peer* a = client();
    eng.ses().pending().push(nullptr, IPC_network_op); // an earlier request of the engine's own
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        request(a, r.request);
        EXPECT_EQ(take(a), std::vector<bytes>{r.answer});
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(eng.ses().pending().waiting(), std::deque<ipc_peer*>{nullptr});
    }
    EXPECT_TRUE(st.net_states.empty());
}

// A network's password holds at most 255 bytes of UTF-8, as the window and
// the command line take it; a longer one from any client of the socket used
// to go to the servers. It is answered 4 at once under the request's answer
// type, with nothing queued or sent and a log line without the password;
// the limit counts bytes (85 Chinese characters are 255).
TEST_F(network_requests, a_network_password_over_255_bytes_is_refused_before_the_servers)
{
    known_network("N1");
    struct row {
        const char* name;
        bytes (*request)(const std::string& pass);
        uint8_t answer;
    };
    const row rows[] = {
        {"create_net", [](const std::string& pw) { return texts(IPC_create_net, {"lan", pw}); }, IPC_create_net},
        {"join_net", [](const std::string& pw) { return with_u8(texts(IPC_join_net, {"lan", pw}), 1); },
         IPC_join_net},
        {"set_net_pass", [](const std::string& pw) { return texts(IPC_set_net_pass, {"N1", pw}); }, IPC_fn_modify},
    };
    std::string cjk;
    for (int i = 0; i < 85; i++)
        cjk += "\xe5\xaf\x86";
    ipc_peer* a = client();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::string& pass : {std::string(255, 's'), cjk}) {
            eng.ses().pending().clear();
            request(a, r.request(pass));
            std::vector<bytes> out = sent();
            ASSERT_EQ(out.size(), 1u);
            EXPECT_NE(out[0].find(pass), bytes::npos) << "the whole password goes out";
            EXPECT_EQ(eng.ses().pending().waiting(), std::deque<ipc_peer*>{a});
            EXPECT_TRUE(take(a).empty());
        }
        eng.ses().pending().clear();
        for (const std::string& pass : {std::string(256, 's'), cjk + "s"}) {
            log_capture log;
            request(a, r.request(pass));
            EXPECT_EQ(take(a), std::vector<bytes>{result(r.answer, IPCR_bad_param)});
            EXPECT_TRUE(sent().empty());
            EXPECT_TRUE(eng.ses().pending().waiting().empty());
            EXPECT_EQ(log.count(std::string("ipc: ") + r.name + ": the network password is longer than 255 bytes"),
                      1u)
                << log.text();
            EXPECT_FALSE(log.contains(pass.substr(0, 12))) << log.text();
        }
    }
}

TEST_F(network_requests, without_a_connection_every_request_is_answered_255)
{
    known_network("N1");
    st.state = STATE_offline;
    const bytes rows[] = {
        texts(IPC_create_net, {"lan", "pw"}), with_u8(texts(IPC_join_net, {"lan", "pw"}), 0), netop("N1", 1),
        texts(IPC_set_net_pass, {"N1", "pw"}), with_u32(with_u32(texts(IPC_set_net_bits, {"N1"}), 1), 0),
        texts(IPC_del_member, {"N1", "7"}), with_u8(texts(IPC_del_jreq, {"N1", "7"}), 1),
        texts(IPC_transfer_nw_ownship, {"N1"}),
    };
    ipc_peer* a = client();
    for (const bytes& r : rows) {
        uint8_t type = uint8_t(r[0]);
        request(a, r);
        uint8_t answer = type == 20 || type == 21 || type == 26 || type == 27 ? 37 : type;
        EXPECT_EQ(take(a), std::vector<bytes>{result(answer, 255)}) << int(type);
    }
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
    EXPECT_TRUE(server.written.empty());
    EXPECT_TRUE(st.net_states.empty()) << "a refused request leaves no wish behind";
}

TEST_F(network_requests, going_online_is_recorded_and_the_last_reply_clears_pending)
{
    network* n1 = known_network("N1");
    network* n2 = known_network("N2");
    ipc_peer* a = client();
    ipc_peer* b = client();
    request(a, netop("N1", 1));
    request(b, netop("N2", 1));
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(n1->rec.try_online, 1);
    EXPECT_EQ(n1->online_pending, 1);
    EXPECT_TRUE(st.net_states["N1"].wanted);
    EXPECT_FALSE(st.net_states["N1"].online) << "online only when the servers say so";
    EXPECT_NE(temp_dir::read(file("t2-engine.ini")).find("N1"), std::string::npos) << "the state is saved";

    reply(hex_bytes("0a 01 01"));
    EXPECT_EQ(answers(a), std::vector<bytes>{result(7, 1)});
    EXPECT_EQ(n2->online_pending, 1) << "one go-online request still waits";
    reply(hex_bytes("0a 01 1c"));
    EXPECT_EQ(answers(b), std::vector<bytes>{result(7, 28)});
    EXPECT_EQ(n1->online_pending, 0);
    EXPECT_EQ(n2->online_pending, 0);

    request(a, netop("N1", 2));
    EXPECT_EQ(n1->rec.try_online, 0);
    EXPECT_FALSE(st.net_states["N1"].wanted);
}

TEST_F(network_requests, the_ownership_transfer_reply_answers_under_44)
{
    known_network("N1");
    ipc_peer* a = client();
    request(a, texts(IPC_transfer_nw_ownship, {"N1"}));
    reply(with_u8(texts(74, {"N1"}), 19));
    EXPECT_EQ(answers(a), std::vector<bytes>{result(44, 19)});
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
}

// The gateway of a roaming network goes online only where the host allows
// a gateway; a finished cloud-host check with the account's marker never
// does. A private bus without realmd stands for a machine in no domain.
TEST_F(network_requests, a_gateway_goes_online_only_where_the_host_allows_it)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    known_network("GW", 0, NBIT_roaming, 0);
    ipc_peer* a = client();

    request(a, netop("GW", 1));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(take(a).empty());

    eng.assume_cloud_check(false, true);
    eng.ses().pending().clear();
    request(a, netop("GW", 1));
    EXPECT_EQ(take(a), std::vector<bytes>{result(7, 161)});
    request(a, netop("GW", 2));
    EXPECT_EQ(sent().size(), 1u) << "going offline is never refused";
}

// A spoke's request with the roaming flag records the wish and asks the
// servers only when it newly wants online and the gateway (the first
// member) is online.
TEST_F(network_requests, a_spoke_follows_its_gateway)
{
    network* n = known_network("SP", 0, NBIT_roaming, MBIT_spoke);
    auto gw = std::make_unique<member>();
    gw->net = n;
    n->members["100"] = std::move(gw);
    ipc_peer* a = client();

    request(a, netop("SP", 1, 1));
    EXPECT_TRUE(sent().empty()) << "gateway offline";
    EXPECT_TRUE(st.net_states["SP"].online);
    EXPECT_TRUE(eng.ses().pending().waiting().empty());

    n->members["100"]->rec.online = 1;
    request(a, netop("SP", 1, 1));
    EXPECT_TRUE(sent().empty()) << "already wanted";

    request(a, netop("SP", 2, 1));
    EXPECT_FALSE(st.net_states["SP"].online);
    EXPECT_TRUE(sent().empty());
    request(a, netop("SP", 1, 1));
    EXPECT_EQ(to_hex(sent().at(0)), to_hex(hex_bytes("0a 02 5350 01")));
    EXPECT_EQ(eng.ses().pending().waiting(), std::deque<ipc_peer*>{a});

    log_capture log;
    known_network("N1");
    request(a, netop("N1", 1, 1));
    EXPECT_TRUE(log.contains("assert (n->bits & NBIT_roaming) && (n->mshp & MBIT_spoke)")) << log.text();
    EXPECT_TRUE(sent().empty());
}

// A request the servers never answer (an attach here) is answered by the
// engine at the answer time-out and leaves the list, so the reply to a later
// go-online answers the go-online and not the attach; a request answered in
// time gets no second answer from the timer.
TEST_F(network_requests, an_unanswered_request_is_answered_at_the_time_out_and_steps_aside)
{
    stepped_ms = 1000000;
    loop.run_once(0); // the loop takes up the stepped clock
    cfg.conn_timeout = 5000;
    known_network("N1");
    ipc_peer* a = client();
    ipc_peer* b = client();
    request(a, with_u8(with_text(IPC_cli_attach, "someone@example.org"), 1));
    step_ms(3000);
    request(b, netop("N1", 1));
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(eng.ses().pending().waiting(), (std::deque<ipc_peer*>{a, b}));

    step_ms(1900);
    EXPECT_TRUE(answers(a).empty()) << "not yet";
    step_ms(200);
    EXPECT_EQ(answers(a), std::vector<bytes>{result(IPC_cli_attach, IPCR_no_answer)});
    EXPECT_EQ(eng.ses().pending().waiting(), std::deque<ipc_peer*>{b});

    reply(hex_bytes("0a 01 01"));
    EXPECT_EQ(answers(b), std::vector<bytes>{result(IPC_network_op, 1)});
    EXPECT_TRUE(answers(a).empty());
    step_ms(6000);
    EXPECT_TRUE(answers(b).empty()) << "answered once";
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
}

TEST_F(network_requests, short_or_long_requests_drop_the_client_and_send_nothing)
{
    known_network("N1");
    const bytes extra(1, '\0');
    const bytes rows[] = {
        with_u32(texts(IPC_set_net_bits, {"N1"}), 0x11), // one u32 only
        netop("N1", 1) + extra,
        texts(IPC_transfer_nw_ownship, {"N1", "N2"}),
        texts(IPC_create_net, {"lan"}),
        with_u8(texts(IPC_join_net, {"lan", "pw"}), 1) + extra,
        texts(IPC_set_net_pass, {"N1", "pw"}) + extra,
        texts(IPC_del_member, {"N1"}),
        texts(IPC_del_jreq, {"N1", "7"}),
    };
    for (const bytes& r : rows) {
        ipc_peer* c = client();
        ref_ptr<ipc_peer> hold(c);
        request(c, r);
        EXPECT_TRUE(c->dead()) << "type " << int(uint8_t(r[0]));
        EXPECT_TRUE(take(c).empty());
    }
    EXPECT_TRUE(server.written.empty());
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
    EXPECT_TRUE(st.net_states.empty());
}

} // namespace
