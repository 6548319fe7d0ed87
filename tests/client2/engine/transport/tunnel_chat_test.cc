// Chat between two engines through their keyed tunnel's reliable
// datagrams, over the lossy loopback forwarders, on a stepped clock.

#include "client2/engine/store/chat_log.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/discard_pipe.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "servicing_pair.h"

namespace {

class tunnel_chat : public servicing_pair {
protected:
    // Steps time until `done`, at most `ms`.
    template <class F>
    bool advance_until(F done, int64_t ms)
    {
        for (int64_t t = 0; t < ms && !done(); t += 250)
            advance(250);
        return done();
    }
};

TEST_F(tunnel_chat, texts_pass_both_ways_and_go_to_the_ui_or_the_kept_list_and_the_logs)
{
    link_and_key();
    for (tunnel_side* s : {&a, &b}) {
        s->cfg.chat_log = true;
        s->cfg.chat_path = s->dir.file("Chat Logs");
    }
    // a has a user interface, b none.
    discard_pipe ui;
    a.eng.ipc().ipc_add_client(&ui);
    a.eng.ipc().for_each_client([&](ipc_peer* c) { c->state = IPCS_ready; });

    const std::string long_text(2500, 'L');
    EXPECT_TRUE(a.eng.ses().chat().im_send_peer(id_b, long_text));
    EXPECT_TRUE(a.eng.tun().p2p().p2p_send(id_b, bytes("\x01\x01", 2), 1, 0)) << "typing";
    settle();
    peer& a_at_b = *b.other;
    ASSERT_EQ(a_at_b.messages.size(), 3u) << "three pieces, each a message";
    EXPECT_EQ(a_at_b.messages[0].text.size() + a_at_b.messages[1].text.size(), 2048u);
    EXPECT_EQ(a_at_b.messages[2].text, std::string(452, 'L'));
    EXPECT_EQ(a_at_b.messages[2].from, id_a);
    EXPECT_EQ(a_at_b.messages[2].time, uint32_t(pair_clock_sec));
    EXPECT_EQ(a_at_b.unread, 3u);

    EXPECT_TRUE(b.eng.ses().chat().im_send_peer(id_a, "back, at you"));
    settle();
    EXPECT_TRUE(a.other->messages.empty()) << "a's user interface took it";
    size_t events = 0;
    for (const bytes& m : ui.written)
        events += !m.empty() && uint8_t(m[0]) == IPC_ev_im_message && m.find("back, at you") != bytes::npos;
    EXPECT_EQ(events, 1u);

    uint32_t offset = 0;
    std::vector<chat_log_entry> log;
    ASSERT_TRUE(im_log_load(b.cfg, false, id_a, 0, 10, offset, log));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].direction, '>');
    EXPECT_EQ(log[3].direction, '<');
    EXPECT_EQ(log[3].msg.text, "back, at you");
    log.clear();
    offset = 0;
    ASSERT_TRUE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].msg.text, long_text);
    EXPECT_EQ(log[1].direction, '>');

    a.eng.ipc().drop_clients();
}

TEST_F(tunnel_chat, a_hundred_chats_under_loss_duplication_and_reordering_arrive_once_and_in_order)
{
    link_and_key();
    for (forwarder* f : {&ab, &ba}) {
        f->drop_pct = 20;
        f->dup_pct = 5;
        f->hold_pct = 25;
        f->seed = 7;
    }
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, "chat " + std::to_string(i)));
    peer& a_at_b = *b.other;
    EXPECT_TRUE(advance_until([&] { return a_at_b.messages.size() >= 100; }, 120000))
        << a_at_b.messages.size() << " arrived";
    advance(5000);
    ASSERT_EQ(a_at_b.messages.size(), 100u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(a_at_b.messages[size_t(i)].text, "chat " + std::to_string(i));
    EXPECT_EQ(ta().rddp->unacked(), 0u);
}

} // namespace

// A peer that never acknowledges: the tunnel's reliable datagrams hold at
// most Rddp.QueueBytes (never less than one largest payload), and a chat
// past that is answered as not sent, with one drop line per burst.
TEST_F(tunnel_chat, a_chat_to_a_peer_that_never_acknowledges_fails_once_the_queue_is_full)
{
    a.cfg.rddp_queue_bytes = 1; // raised to one largest payload
    link_and_key();
    ba.drop_pct = 100;
    log_capture logs;
    const std::string text(1024, 'q');
    int sent = 0;
    while (sent < 200 && a.eng.ses().chat().im_send_peer(id_b, text))
        ++sent;
    EXPECT_EQ(sent, 63) << "the chat packets (10 + 1024 bytes) that fit 65536 bytes";
    EXPECT_EQ(ta().rddp->pending_bytes(), 63u * 1034);
    EXPECT_FALSE(a.eng.ses().chat().im_send_peer(id_b, text)) << "still no room";
    EXPECT_EQ(occurrences(logs.text(), "ses: [" + std::string(id_b) + "] leaves 65142 bytes of reliable datagrams "
                                 "unacknowledged, type 1 refused\n"),
              2u)
        << logs.text();
}

// A text in several packets goes whole or not at all: one that the queue
// cannot take whole sends none of its pieces and stays out of the chat log,
// and goes whole once the peer has acknowledged the last. Before, the
// pieces that fitted went and reached the peer as a cut text. The chat log
// has a text once the peer's engine has said that it kept it.
TEST_F(tunnel_chat, a_text_the_queue_cannot_take_whole_sends_no_piece)
{
    a.cfg.rddp_queue_bytes = 1; // raised to one largest payload: 65536
    a.cfg.chat_log = true;
    a.cfg.chat_path = a.dir.file("Chat Logs");
    link_and_key();
    ba.drop_pct = 100;
    const std::string first(40 * 1024, 'f'), second(30 * 1024, 's');
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, first));
    const size_t pending = ta().rddp->pending_bytes();
    EXPECT_EQ(pending, 1034u + 39 * 1030) << "[1][3][id][length] in front of the first piece, [1][4][id] the others";
    EXPECT_FALSE(a.eng.ses().chat().im_fits_peer(id_b, second));
    EXPECT_FALSE(a.eng.ses().chat().im_send_peer(id_b, second));
    EXPECT_EQ(ta().rddp->pending_bytes(), pending) << "no piece of the second went";
    peer& a_at_b = *b.other;

    uint32_t offset = 0;
    std::vector<chat_log_entry> log;
    EXPECT_FALSE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log)) << "b's answer has not come";

    // The acknowledgements come through: the second goes whole.
    ba.drop_pct = 0;
    ASSERT_TRUE(advance_until([&] { return ta().rddp->pending_bytes() == 0 && a.eng.ses().chat().texts_waiting() == 0; },
                              60000));
    ASSERT_EQ(a_at_b.messages.size(), 40u);
    ASSERT_TRUE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log));
    ASSERT_EQ(log.size(), 1u) << "only the text that went";
    EXPECT_EQ(log[0].msg.text, first);
    EXPECT_TRUE(a.eng.ses().chat().im_send_peer(id_b, second));
    ASSERT_TRUE(advance_until([&] { return a_at_b.messages.size() == 70; }, 60000)) << a_at_b.messages.size();
    for (size_t i = 0; i < 70; ++i)
        EXPECT_EQ(a_at_b.messages[i].text, std::string(1024, i < 40 ? 'f' : 's')) << i;
}
