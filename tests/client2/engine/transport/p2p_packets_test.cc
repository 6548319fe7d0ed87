// Peer-to-peer packets and chat on one engine with an online session whose
// control connection the test reads: which road a packet takes, what a
// relayed packet (message 43) becomes, network chat, and the chat logs.

#include "client2/engine/session/server_session.h"
#include "client2/engine/store/chat_log.h"
#include "client2/shared/server_msg_types.h"
#include "../engine_fixture.h"
#include "client2/engine/kept_lines.h"
#include "support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Plays the servers and the far peer at once: relayed() hands the engine a message as if it had
// come in, and to_server() takes out what the engine wrote. A relayed payload starts with a kind
// byte, 0 for a packet, then the packet type, 1 for chat with a peer and 2 for network chat. In
// peer chat a code follows: 1 typing, 2 a message, 5 text kept, 7 text announced, 8 texts are
// answered.
class p2p_packets : public engine_fixture {
protected:
    network* online_network(const std::string& id, const std::vector<std::string>& members)
    {
        auto n = ref_ptr<network>::adopt(new network);
        n->rec.id = id;
        n->rec.online = 1;
        for (const std::string& m : members) {
            auto rec = std::make_unique<member>();
            rec->net = n.get();
            // The result goes in unchecked, so the members must have been made known with
            // known_peer before.
            rec->p = eng.ros().find_peer(m);
            n->members[m] = std::move(rec);
        }
        eng.ros().add_network(id, n);
        // The pointer is borrowed: the local reference ends here and the roster keeps the network.
        return n.get();
    }

    // The server messages written since the last call, without their
    // frame header.
    std::vector<bytes> to_server()
    {
        std::vector<bytes> out;
        for (const bytes& f : server_link.written)
            out.push_back(f.substr(8));
        // Emptying the list makes each call return only newer messages; some tests call this just
        // to show that nothing was sent.
        server_link.written.clear();
        return out;
    }

    // Message 43 from `from` with `age` around `payload`.
    void relayed(const std::string& from, uint32_t age, const bytes& payload, const bytes& trailer = {})
    {
        bytes m;
        msg_put_string(m, from);
        msg_put_u32(m, age);
        msg_put_string(m, payload);
        // The trailer lies outside the payload's own length. It is empty except where a test wants
        // bytes left over after the message.
        m += trailer;
        parser p(m);
        eng.tun().p2p().on_via_server_msg(p);
    }

    // The peer's engine says through the servers that it answers texts.
    void answers_texts(const std::string& from) { relayed(from, 0, bytes("\x00\x01\x08", 3)); }

    // The peer's engine answers that it kept the text whose announcement
    // went to the servers last ([0][1][7][id][length]).
    void kept_by(const std::string& from)
    {
        // This also empties the list of written messages. The announcement must be the first one
        // since it was last emptied, so each text needs its kept_by before the next text is sent.
        std::vector<bytes> sent = to_server();
        ASSERT_FALSE(sent.empty());
        parser m(sent[0]);
        m.take(1);
        msg_get_string(m);
        const bytes payload = msg_get_string(m);
        ASSERT_EQ(payload.substr(0, 3), bytes("\x00\x01\x07", 3));
        // The four bytes after the code are the id, sent back unchanged so that the engine can
        // tell which text was kept.
        relayed(from, 0, bytes("\x00\x01\x05", 3) + payload.substr(3, 4));
    }

    // A file that cannot be opened reads as an empty string. Binary mode keeps the mark and the
    // line ends as they were written.
    std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Type 1 and code 2, without the kind byte: p2p_send adds that itself, while tests that relay a
// packet put it in front by hand.
bytes chat(const std::string& text)
{
    return bytes("\x01\x02", 2) + text;
}

TEST_F(p2p_packets, a_packet_goes_in_the_tunnel_through_the_servers_or_not_at_all)
{
    peer* p = known_peer("111");
    const bytes pkt = chat("hi");
    log_capture logs;
    EXPECT_FALSE(eng.tun().p2p().p2p_send("111", pkt, 1, 1)) << "offline the servers take nothing";
    go_online();
    // An id that is not in the roster is refused even online, and the log says so.
    EXPECT_FALSE(eng.tun().p2p().p2p_send("999", pkt, 1, 1));
    EXPECT_NE(logs.text().find("assert"), std::string::npos);
    // The last argument permits the road through the servers. With 0 and no link in the tunnel
    // there is no road left, so nothing is written; the same call with 1 succeeds below.
    EXPECT_FALSE(eng.tun().p2p().p2p_send("111", pkt, 1, 0));
    EXPECT_TRUE(to_server().empty());

    EXPECT_TRUE(eng.tun().p2p().p2p_send("111", pkt, 1, 1));
    std::vector<bytes> sent = to_server();
    ASSERT_EQ(sent.size(), 1u);
    parser m(sent[0]);
    EXPECT_EQ(msg_get_u8(m), msg_via_server);
    EXPECT_EQ(msg_get_string(m), "111");
    // The engine has put the kind byte 0 in front of the packet.
    EXPECT_EQ(msg_get_string(m), bytes(1, '\0') + pkt);
    EXPECT_TRUE(m.at_end());

    // A tunnel with a link but without its reliable datagrams is a fault:
    // nothing goes, not even through the servers.
    ref_ptr<struct link> l = eng.tun().make_link(p->tun);
    p->tun.links.push_back(l);
    EXPECT_FALSE(eng.tun().p2p().p2p_send("111", pkt, 1, 1));
    EXPECT_TRUE(to_server().empty());
    p->tun.links.clear();
}

TEST_F(p2p_packets, a_long_text_goes_in_pieces_of_1024_bytes_and_is_logged_whole)
{
    known_peer("111");
    go_online();
    answers_texts("111");
    cfg.chat_log = true;
    cfg.chat_path = dir.file("Chat Logs/deeper");
    std::string text(2500, 'x');
    // The y falls in the second piece, bytes 1024 to 2047. Without it the two full pieces would be
    // alike and a swap would go unnoticed.
    text[1500] = 'y';
    EXPECT_TRUE(eng.ses().chat().im_send_peer("111", text));
    std::vector<bytes> sent = to_server();
    // One announcement and three pieces, as 2500 bytes fill two pieces of 1024 and leave 452.
    ASSERT_EQ(sent.size(), 4u);
    std::string joined;
    std::vector<size_t> pieces;
    bytes id;
    for (const bytes& s : sent) {
        parser m(s);
        m.take(1);
        msg_get_string(m);
        bytes payload = msg_get_string(m);
        // [7][id][length] in front of the pieces, [2] in front of each.
        if (id.empty()) {
            // Three bytes of kind, type and code, four of id and four of length.
            ASSERT_EQ(payload.size(), 11u);
            ASSERT_EQ(payload.substr(0, 3), bytes("\x00\x01\x07", 3));
            id = payload.substr(3, 4);
            // The length has its high byte first: 0x09c4 is 9 * 256 + 196.
            EXPECT_EQ(payload.substr(7, 4), bytes("\x00\x00\x09\xc4", 4)) << "2500";
            continue;
        }
        ASSERT_EQ(payload.substr(0, 3), bytes("\x00\x01\x02", 3));
        joined += payload.substr(3);
        pieces.push_back(payload.size() - 3);
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(pieces, (std::vector<size_t>{1024, 1024, 452}));

    // Logged once the peer's engine has said that it kept it.
    uint32_t offset = 0;
    std::vector<chat_log_entry> log;
    EXPECT_FALSE(im_log_load(cfg, false, "111", 0, 10, offset, log));
    // Until this answer the text counts as waiting and there is no log to load; the matching id
    // settles both.
    relayed("111", 0, bytes("\x00\x01\x05", 3) + id);
    EXPECT_EQ(eng.ses().chat().texts_waiting(), 0u);
    ASSERT_TRUE(im_log_load(cfg, false, "111", 0, 10, offset, log));
    ASSERT_EQ(log.size(), 1u);
    // '<' marks a text sent from here and '>' one that came in.
    EXPECT_EQ(log[0].direction, '<');
    EXPECT_EQ(log[0].msg.text, text);
    EXPECT_TRUE(eng.ses().chat().im_send_peer("111", "")) << "an empty text sends nothing and succeeds";
    EXPECT_TRUE(to_server().empty());
    EXPECT_EQ(eng.ses().chat().texts_waiting(), 0u) << "and waits for no answer";
}

TEST_F(p2p_packets, relayed_packets_are_stamped_with_their_age_and_bad_ones_dropped)
{
    known_peer("111");
    // The bad rows fail at different depths: the kind, the type, a missing code, an unknown code,
    // the sender. The typing notice is well formed but is not kept as a message is.
    struct row {
        const char* what;
        const char* from;
        uint32_t age;
        bytes payload;
        const char* log; // a line that must be written; null: the message is kept
    } rows[] = {
        {"a chat sent now", "111", 0, bytes(1, '\0') + chat("now"), nullptr},
        {"a chat an hour old", "111", 3600, bytes(1, '\0') + chat("old"), nullptr},
        {"a kind that is no packet", "111", 0, bytes("\x01\x01\x02x", 4), "ses: (unknown type, 1)"},
        {"an unknown packet type", "111", 0, bytes("\x00\x03", 2), "ses: unknown rddp packet from 111, type 3"},
        {"an empty payload", "111", 0, bytes(), "ses: (malformed packet)"},
        {"a chat without its code", "111", 0, bytes("\x00\x01", 2), "ses: (malformed packet)"},
        {"an unknown chat code", "111", 0, bytes("\x00\x01\x09", 3), "ses: (rddp, type 9 ?!)"},
        {"a typing notice", "111", 0, bytes("\x00\x01\x01", 3), "ses: (rddp, chat_typing)"},
        {"an unknown sender", "999", 0, bytes(1, '\0') + chat("who"), "ses: (unknown peer)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log_capture logs;
        // Messages kept by earlier rows stay, so each row is judged by the change in the count.
        const size_t kept = kept_chat(eng.ipc(), "111").size();
        // A bad payload costs only that packet and must not throw. A fault in the message around
        // it does throw, as the checks after the loop show.
        EXPECT_NO_THROW(relayed(r.from, r.age, r.payload));
        EXPECT_NE(logs.text().find("ses: via-server msg, from [" + std::string(r.from) + "], when "
                                   + std::to_string(r.age)),
                  std::string::npos);
        if (r.log) {
            EXPECT_NE(logs.text().find(r.log), std::string::npos) << logs.text();
            EXPECT_EQ(kept_chat(eng.ipc(), "111").size(), kept);
            continue;
        }
        const std::vector<im_record> now = kept_chat(eng.ipc(), "111");
        ASSERT_EQ(now.size(), kept + 1);
        // The age counts back from the loop's clock: 3600 gives a time one hour before now.
        EXPECT_EQ(now.back().time, uint32_t(loop.now_sec()) - r.age);
        EXPECT_EQ(now.back().from, "111");
    }

    // The message itself must end where its payload ends; so must the
    // servers' acknowledgement after its one byte.
    EXPECT_THROW(relayed("111", 0, bytes(1, '\0') + chat("x"), bytes(1, '\0')), parser::err);
    // The length is given because the literal starts with a zero byte and would otherwise read as
    // empty.
    bytes two_bytes("\x00\x00", 2);
    parser ack(two_bytes.data(), two_bytes.size());
    EXPECT_THROW(eng.ses().dispatch().on_via_server_ack(ack), parser::err);
}

TEST_F(p2p_packets, a_ui_client_takes_messages_and_typing_that_are_otherwise_kept)
{
    peer* p = known_peer("111");
    ipc_peer* ui = client();
    log_capture logs;
    // The text is 15 bytes long, the number that the log line below gives in its place.
    relayed("111", 0, bytes(1, '\0') + chat("seen in private"));
    relayed("111", 0, bytes("\x00\x01\x01", 3));
    std::vector<uint8_t> got = types(ui);
    EXPECT_EQ(got, (std::vector<uint8_t>{IPC_ev_im_message, IPC_ev_im_typing}));
    EXPECT_TRUE(logs.contains("ses: (rddp, chat_message, 15 bytes)")) << logs.text();
    EXPECT_FALSE(logs.contains("seen in")) << "a message's text is never logged";
    // One, not two: the message stays kept although the client got it, and the typing notice is
    // not stored at all.
    EXPECT_EQ(kept_chat(eng.ipc(), p->id).size(), 1u) << "kept until the interface receipts it";
}

TEST_F(p2p_packets, network_chat_needs_an_online_network_and_a_member_sender)
{
    known_peer("111");
    known_peer("222");
    known_peer("333");
    go_online();
    // 333 is known to the engine but left out of the network, so its chat below tests membership
    // and not an unknown sender.
    network* n = online_network("N1", {"111", "222"});
    // Succeeds although no member has a link: the result depends on the network being online, not
    // on anyone receiving the text.
    EXPECT_TRUE(eng.ses().chat().im_send_network("N1", "to all"));
    EXPECT_TRUE(to_server().empty()) << "network chat never goes through the servers";
    n->rec.online = 0;
    EXPECT_FALSE(eng.ses().chat().im_send_network("N1", "to all"));
    n->rec.online = 1;

    // Network chat names the network between the type and the code, so the layout is 0, 2, the
    // network id, the code and then the text.
    auto net_chat = [](const std::string& net, uint8_t code, const std::string& text) {
        bytes b(1, '\0');
        msg_put_u8(b, 2);
        msg_put_string(b, net);
        msg_put_u8(b, code);
        return b + text;
    };
    log_capture logs;
    // Only this one may be kept. The next three each break one condition: the sender's membership,
    // the network, the code.
    relayed("111", 0, net_chat("N1", 2, "hello all"));
    relayed("333", 0, net_chat("N1", 2, "not a member"));
    relayed("111", 0, net_chat("N9", 2, "no such network"));
    relayed("111", 0, net_chat("N1", 1, "another code"));
    const std::vector<im_record> kept = kept_chat(eng.ipc(), n->rec.id, true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].from, "111");
    EXPECT_EQ(kept[0].text, "hello all");
    EXPECT_NE(logs.text().find("not a member"), std::string::npos);
    // The refused messages are well formed, so they must not be reported as malformed.
    EXPECT_EQ(logs.text().find("malformed"), std::string::npos);
}

TEST_F(p2p_packets, chat_logs_escape_the_text_start_with_the_mark_and_skip_bad_ids)
{
    known_peer("111");
    known_peer("222");
    go_online();
    answers_texts("111");
    online_network("N1", {"111"});
    // Holds the characters that have a meaning in a log line: comma, backslash, line break and
    // brackets.
    const std::string tricky = "a, b\\c\nd [e]";

    cfg.chat_path = dir.file("Chat Logs");
    EXPECT_TRUE(eng.ses().chat().im_send_peer("111", tricky));
    EXPECT_FALSE(std::filesystem::exists(cfg.chat_path)) << "Chat.Log is off";

    // Answered while the log is still off, so this first text is never logged. Turning the log on
    // before this line would add an entry and upset the count of two below.
    kept_by("111");
    cfg.chat_log = true;
    EXPECT_TRUE(eng.ses().chat().im_send_peer("111", tricky));
    kept_by("111");
    // A text that comes in is logged at once; only sent ones wait for the other side's answer.
    relayed("111", 0, bytes(1, '\0') + chat("back"));
    // The only member has no link: the text reached nobody and is not logged.
    EXPECT_TRUE(eng.ses().chat().im_send_network("N1", "mine"));
    bytes theirs(1, '\0');
    msg_put_u8(theirs, 2);
    msg_put_string(theirs, "N1");
    msg_put_u8(theirs, 2);
    relayed("111", 0, theirs + "x,y");

    const std::string peer_log = read(cfg.chat_path + "/peer-111.log");
    ASSERT_EQ(peer_log.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_EQ(peer_log.find("\xef\xbb\xbf", 3), std::string::npos) << "the mark comes once";
    // The comma, the backslash and the brackets each get a backslash, and the line break becomes a
    // backslash and an n, so one entry stays on one line.
    EXPECT_NE(peer_log.find(",<,a\\, b\\\\c\\nd \\[e\\]\n"), std::string::npos) << peer_log;
    EXPECT_EQ(read(cfg.chat_path + "/net-N1.log").find(",<,,mine\n"), std::string::npos);

    uint32_t offset = 0;
    std::vector<chat_log_entry> got;
    ASSERT_TRUE(im_log_load(cfg, false, "111", 0, 10, offset, got));
    // The second sending of the tricky text and the "back" that came in.
    ASSERT_EQ(got.size(), 2u);
    // Loading undoes the escapes and gives the text as it was sent.
    EXPECT_EQ(got[0].msg.text, tricky);
    EXPECT_EQ(got[1].direction, '>');
    EXPECT_EQ(got[1].msg.text, "back");
    got.clear();
    offset = 0;
    ASSERT_TRUE(im_log_load(cfg, true, "N1", 0, 10, offset, got));
    // Only the member's text is here; "mine" was left out.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg.from, "111");
    EXPECT_EQ(got[0].msg.text, "x,y");

    // An id that cannot name a file in the folder writes no log.
    log_capture logs;
    known_peer("../222");
    answers_texts("../222");
    // Only the log refuses this id; the text itself is still sent.
    EXPECT_TRUE(eng.ses().chat().im_send_peer("../222", "hi"));
    // A sent text is logged when the answer comes, so the refusal shows up only after this call.
    kept_by("../222");
    EXPECT_NE(logs.text().find("id refused for a chat log"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("peer-222.log")));
}

} // namespace
