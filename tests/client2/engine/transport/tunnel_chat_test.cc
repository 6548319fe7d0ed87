// Chat between two engines through their keyed tunnel's reliable
// datagrams, over the lossy loopback forwarders, on a stepped clock.

#include "client2/engine/store/chat_log.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/discard_pipe.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/kept_lines.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/roster/roster.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/ipc_limits.h"
#include "servicing_pair.h"

#include <sstream>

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

    // Sends to the peer or network, recording the answer when it comes.
    struct answer {
        bool came = false;
        uint8_t result = 0;
        std::vector<std::string> missed;
    };
    session_chat::im_done record(answer& a)
    {
        return [&a](uint8_t result, const std::vector<std::string>& missed) {
            EXPECT_FALSE(a.came) << "answered twice";
            a = {true, result, missed};
        };
    }

    // Network "N1" on both sides with the other engine as its member; on
    // a also the members `more`, peers without a link.
    void share_network(const std::vector<std::string>& more = {})
    {
        for (tunnel_side* s : {&a, &b}) {
            auto net = ref_ptr<network>::adopt(new network);
            net->rec.id = "N1";
            net->rec.online = 1;
            std::vector<peer*> members{s->other};
            for (const std::string& id : s == &a ? more : std::vector<std::string>{}) {
                ref_ptr<peer> p = s->eng.tun().make_peer(id);
                s->eng.ros().adopt_peer(p);
                members.push_back(p.get());
            }
            for (peer* p : members) {
                auto m = std::make_unique<member>();
                m->net = net.get();
                m->p = p;
                m->rec.online = 1;
                p->members.push_back(m.get());
                net->members[p->id] = std::move(m);
            }
            s->eng.ros().add_network("N1", net);
        }
    }

    // The user reads the chat: an interface receipts every line that
    // `s`'s engine holds for it.
    void read_all(tunnel_side& s)
    {
        discard_pipe ui;
        ipc_hub& hub = s.eng.ipc();
        hub.ipc_add_client(&ui);
        // An interface keeps only what it was written: it asks for every
        // line, is written them (all within the receipt window here), and
        // receipts them.
        hub.for_each_client([&](ipc_peer* c) {
            c->state = IPCS_ready;
            hub.take_receipt(c, hub.outbox().run_id(), hub.outbox().first() - 1, true);
            hub.take_receipt(c, hub.outbox().run_id(), hub.outbox().next() - 1, false);
        });
        hub.drop_clients();
    }
};

im_record kept_line(const std::string& from, size_t size)
{
    im_record r;
    r.from = from;
    r.text.assign(size, 'k');
    return r;
}

// The packets `s` handed to its transport, as its watcher recorded them.
struct on_wire {
    bytes packet;
    int last = 0;
    int server = 0;
};
std::vector<on_wire> wire(const tunnel_side& s)
{
    std::vector<on_wire> out;
    for (const std::string& line : s.rec.calls.named("p2p_send ")) {
        std::istringstream in(line);
        std::string word, hex, last, server;
        in >> word >> word >> hex >> last >> server;
        on_wire w;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            w.packet += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        w.last = std::stoi(last.substr(5));
        w.server = std::stoi(server.substr(7));
        out.push_back(std::move(w));
    }
    return out;
}

// A text of 2500 bytes whose three pieces differ.
const std::string pieced = std::string(1024, 'A') + std::string(1024, 'B') + std::string(452, 'C');

// The pieces of `pieced` behind `head`, one packet each, in order, the
// last asking for the acknowledgement.
void expect_pieces(const std::vector<on_wire>& w, size_t at, const bytes& head, int server)
{
    ASSERT_GE(w.size(), at + 3);
    const char fill[] = {'A', 'B', 'C'};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[at + i].packet, head + "\x02" + std::string(i < 2 ? 1024 : 452, fill[i]));
        EXPECT_EQ(w[at + i].last, i == 2 ? 1 : 0);
        EXPECT_EQ(w[at + i].server, server);
    }
}

bytes announcement(const bytes& head, uint32_t length)
{
    bytes b = head + "\x07";
    msg_put_u32(b, 0); // the id, which the test does not know
    msg_put_u32(b, length);
    return b;
}

// The announcement's id is the sender's: compared without it.
void expect_announcement(const on_wire& w, const bytes& head, uint32_t length)
{
    ASSERT_EQ(w.packet.size(), head.size() + 9);
    bytes b = w.packet;
    b.replace(head.size() + 1, 4, 4, '\0');
    EXPECT_EQ(b, announcement(head, length));
    EXPECT_EQ(w.last, 0);
}

// The texts `s`'s engine holds for its interfaces from `from` (or the
// network), one a line.
std::vector<std::string> lines(tunnel_side& s, const std::string& from, bool network = false)
{
    std::vector<std::string> out;
    for (const im_record& r : kept_chat(s.eng.ipc(), from, network))
        out.push_back(r.text);
    return out;
}

const std::vector<std::string> pieced_lines{std::string(1024, 'A'), std::string(1024, 'B'), std::string(452, 'C')};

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
    ASSERT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 3u) << "three pieces, each a message";
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[0].text.size() + kept_chat(b.eng.ipc(), id_a)[1].text.size(), 2048u);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[2].text, std::string(452, 'L'));
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[2].from, id_a);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[2].time, uint32_t(pair_clock_sec));

    EXPECT_TRUE(b.eng.ses().chat().im_send_peer(id_a, "back, at you"));
    settle();
    EXPECT_EQ(kept_chat(a.eng.ipc(), id_b).size(), 1u) << "kept until a's user interface receipts it";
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
    EXPECT_TRUE(advance_until([&] { return kept_chat(b.eng.ipc(), id_a).size() >= 100; }, 120000))
        << kept_chat(b.eng.ipc(), id_a).size() << " arrived";
    advance(5000);
    ASSERT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 100u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[size_t(i)].text, "chat " + std::to_string(i));
    EXPECT_EQ(ta().rddp->unacked(), 0u);
}

// A peer whose engine takes only pieces, each a message of its own, and
// says and answers nothing: every text reaches it whole as its messages,
// one per piece of at most 1024 bytes, the last asking for the tunnel's
// acknowledgement, and is answered sent once the tunnel took every piece;
// what this engine adds (the announcement, the word that it answers) it
// logs and drops. Its texts reach this engine as messages, one per piece.
// Before, every piece went in a form such a peer drops: every text was
// lost and answered not sent 15 s later, a network's reached no member.
TEST_F(tunnel_chat, every_text_reaches_a_peer_that_takes_only_pieces_both_ways)
{
    log_capture logs;
    b.eng.ses().chat().speak_plain(true);
    share_network();
    link_and_key();
    EXPECT_EQ(occurrences(logs.text(), "ses: (rddp, type 8 ?!)\n"), 1u)
        << "b drops the word that a answers texts, and says nothing of the kind";
    a.rec.calls.record_p2p = b.rec.calls.record_p2p = true;

    answer to_b, to_net;
    const int64_t start = pair_clock_ms;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, pieced, record(to_b)));
    ASSERT_TRUE(a.eng.ses().chat().im_send_network("N1", pieced, record(to_net)));
    std::vector<on_wire> w = wire(a);
    ASSERT_EQ(w.size(), 8u);
    const bytes peer_head("\x01", 1);
    bytes net_head("\x02", 1);
    msg_put_string(net_head, "N1");
    expect_announcement(w[0], peer_head, 2500);
    expect_pieces(w, 1, peer_head, 1);
    expect_announcement(w[4], net_head, 2500);
    expect_pieces(w, 5, net_head, 0);

    ASSERT_TRUE(advance_until([&] { return to_b.came && to_net.came; }, 20000));
    EXPECT_EQ(to_b.result, IPCR_ok);
    EXPECT_EQ(to_net.result, IPCR_ok);
    EXPECT_TRUE(to_net.missed.empty());
    EXPECT_LT(pair_clock_ms - start, session_chat::answer_wait_ms) << "answered once taken";
    EXPECT_EQ(lines(b, id_a), pieced_lines);
    EXPECT_EQ(lines(b, "N1", true), pieced_lines);
    EXPECT_EQ(occurrences(logs.text(), "ses: (rddp, type 7 ?!)\n"), 1u) << "the announcement, dropped";

    // Back: the peer's texts are its pieces alone, answered as handed on.
    answer back, back_net;
    ASSERT_TRUE(b.eng.ses().chat().im_send_peer(id_a, pieced, record(back)));
    ASSERT_TRUE(b.eng.ses().chat().im_send_network("N1", pieced, record(back_net)));
    EXPECT_TRUE(back.came && back.result == IPCR_ok);
    EXPECT_TRUE(back_net.came && back_net.result == IPCR_ok);
    w = wire(b);
    ASSERT_EQ(w.size(), 6u);
    expect_pieces(w, 0, peer_head, 1);
    expect_pieces(w, 3, net_head, 0);
    settle();
    advance(1000);
    EXPECT_EQ(lines(a, id_b), pieced_lines);
    EXPECT_EQ(lines(a, "N1", true), pieced_lines);
    EXPECT_FALSE(logs.contains("refused chat text") || logs.contains("bytes dropped")) << logs.text();
    EXPECT_EQ(a.eng.ses().chat().texts_waiting(), 0u);
}

// A peer's engine that answers texts says so first in the tunnel's
// reliable datagrams, which keep their order: a text sent as the tunnel
// comes up, before it is keyed, is answered by that engine (here refused,
// as it holds too much), not taken for one to a peer that does not answer,
// also when the path loses packets (the word that it answers among them).
class tunnel_chat_start : public tunnel_chat, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(tunnel_chat_start, the_first_text_as_the_tunnel_comes_up_is_answered_by_the_peers_engine)
{
    if (GetParam() != 0)
        for (forwarder* f : {&ab, &ba}) {
            f->drop_pct = 30;
            f->seed = GetParam() + (f == &ba ? 100 : 0);
        }
    b.cfg.chat_kept_mib = 2;
    for (int i = 0; i < 4; i++)
        b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 600000));
    link_up();
    answer first;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, pieced, record(first)));
    ASSERT_TRUE(advance_until([&] { return first.came; }, 60000));
    EXPECT_EQ(first.result, IPCR_refused);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 4u) << "none of its pieces shown";
}

// 0: no loss; else the seed of a path that loses 30 %.
INSTANTIATE_TEST_SUITE_P(paths, tunnel_chat_start, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u));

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
    EXPECT_EQ(sent, 63) << "the chat packets (10 + 1026 bytes) that fit 65536 bytes";
    EXPECT_EQ(ta().rddp->pending_bytes(), 63u * 1036);
    EXPECT_FALSE(a.eng.ses().chat().im_send_peer(id_b, text)) << "still no room";
    EXPECT_EQ(occurrences(logs.text(), "ses: [" + std::string(id_b) + "] leaves 65268 bytes of reliable datagrams "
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
    EXPECT_EQ(pending, 10u + 40 * 1026) << "[1][7][id][length] in front of the pieces, [1][2] in front of each";
    EXPECT_FALSE(a.eng.ses().chat().im_fits_peer(id_b, second));
    EXPECT_FALSE(a.eng.ses().chat().im_send_peer(id_b, second));
    EXPECT_EQ(ta().rddp->pending_bytes(), pending) << "no piece of the second went";

    uint32_t offset = 0;
    std::vector<chat_log_entry> log;
    EXPECT_FALSE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log)) << "b's answer has not come";

    // The acknowledgements come through: the second goes whole.
    ba.drop_pct = 0;
    ASSERT_TRUE(advance_until([&] { return ta().rddp->pending_bytes() == 0 && a.eng.ses().chat().texts_waiting() == 0; },
                              60000));
    ASSERT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 40u);
    ASSERT_TRUE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log));
    ASSERT_EQ(log.size(), 1u) << "only the text that went";
    EXPECT_EQ(log[0].msg.text, first);
    EXPECT_TRUE(a.eng.ses().chat().im_send_peer(id_b, second));
    ASSERT_TRUE(advance_until([&] { return kept_chat(b.eng.ipc(), id_a).size() == 70; }, 60000)) << kept_chat(b.eng.ipc(), id_a).size();
    for (size_t i = 0; i < 70; ++i)
        EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[i].text, std::string(1024, i < 40 ? 'f' : 's')) << i;
}

// The receiving engine holds at most Chat.KeptMiB for its user interfaces
// (none here): a text that would pass it is refused whole at its first
// piece and answered refused, its sender's request too, and the receiver's
// user hears once how many were refused; an older engine's piece (code 2)
// that fits is still taken. Once the user has read the chat, texts are
// taken again. Before, every text was kept and answered sent.
TEST_F(tunnel_chat, texts_past_the_receivers_bound_are_refused_back_and_counted_once)
{
    b.cfg.chat_kept_mib = 2;
    link_and_key();
    b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 900000));
    b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 900000));
    log_capture logs;
    std::vector<answer> got(5);
    for (answer& g : got)
        ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, std::string(100000, 't'), record(g)));
    ASSERT_TRUE(a.eng.tun().p2p().p2p_send(id_b, bytes("\x01\x02old", 5), 1, 0));
    ASSERT_TRUE(advance_until([&] { return a.eng.ses().chat().texts_waiting() == 0; }, 60000));
    // About 1,800,200 held: two texts of 100,000 (98 lines each) fit 2 MiB,
    // the third would not.
    std::vector<uint8_t> results;
    for (const answer& g : got)
        results.push_back(g.came ? g.result : 0);
    EXPECT_EQ(results, (std::vector<uint8_t>{IPCR_ok, IPCR_ok, IPCR_refused, IPCR_refused, IPCR_refused}));
    EXPECT_LE(b.eng.ipc().kept_bytes(), size_t(2) << 20);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 2u + 2 * 98 + 1);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).back().text, "old");
    EXPECT_EQ(occurrences(logs.text(), "refused chat text"), 3u) << logs.text();

    // The burst ends: one system message counts the three, naming the
    // sender by its nickname, whose mark-up brackets take no effect.
    EXPECT_TRUE(kept_system(b.eng.ipc()).empty()) << "not while the burst goes on";
    // A nickname longer than any line of text cuts nothing of the rest.
    const std::string long_tail(600, 'n');
    b.other->nickname = "[b]ann" + long_tail;
    advance(3000);
    ASSERT_EQ(kept_system(b.eng.ipc()).size(), 1u);
    EXPECT_EQ(kept_system(b.eng.ipc())[0].kind, 6);
    const std::string told = kept_system(b.eng.ipc())[0].text2;
    EXPECT_EQ(told.rfind("3 messages from \xEF\xBC\xBB" "b\xEF\xBC\xBD" "ann" + long_tail + " (" + std::string(id_a) +
                             ") were refused: this engine holds 2 MiB of unread chat",
                         0),
              0u)
        << told;
    EXPECT_TRUE(told.ends_with("Once the chat is read, the sender can send them again.")) << told;

    // The user reads: a text goes again.
    read_all(b);
    answer again;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, std::string(100000, 'u'), record(again)));
    ASSERT_TRUE(advance_until([&] { return again.came; }, 60000));
    EXPECT_EQ(again.result, IPCR_ok);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 98u);
}

// An engine that holds nothing takes a text of the most a text holds,
// whatever Chat.KeptMiB says: its pieces' records come to some 120,000
// bytes beside its 1,000,000, and a bound of 1 MiB refused every such
// text.
TEST_F(tunnel_chat, an_empty_engine_takes_the_longest_text_at_the_smallest_bound)
{
    b.cfg.chat_kept_mib = 1;
    link_and_key();
    answer got;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, std::string(chat_text_max, 'l'), record(got)));
    ASSERT_TRUE(advance_until([&] { return got.came; }, 120000));
    EXPECT_EQ(got.result, IPCR_ok);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).size(), (chat_text_max + 1023) / 1024);
}

// The bound counts what the receiving engine holds as its user interfaces
// get it: each piece of a text is a line with its own record. A text whose
// bytes fit the room left but whose lines' records would not is refused,
// and a peer that cuts a text into pieces shorter than a piece, making
// more lines than its length says, has the rest refused. Before, the first
// was taken by its text's bytes alone and held past the bound.
TEST_F(tunnel_chat, the_bound_counts_each_lines_record)
{
    b.cfg.chat_kept_mib = 2;
    link_and_key();
    // About 105,000 bytes of room: the text's 100,000 fit, its 98 lines'
    // records (over 100 bytes each) do not.
    b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 1));
    const size_t line = b.eng.ipc().kept_bytes() - 1;
    b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 1000000));
    b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, (size_t(2) << 20) - 105000 - 3 * line - 1 - 1000000));
    log_capture logs;
    answer got;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, std::string(100000, 't'), record(got)));
    ASSERT_TRUE(advance_until([&] { return got.came; }, 60000));
    EXPECT_EQ(got.result, IPCR_refused);
    EXPECT_LE(b.eng.ipc().kept_bytes(), size_t(2) << 20);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 3u);

    // A liar's first piece of 10 bytes for a text of 3,000, in the earlier
    // form and in this one.
    bytes liar("\x01\x03", 2);
    msg_put_u32(liar, 77);
    msg_put_u32(liar, 3000);
    ASSERT_TRUE(a.eng.tun().p2p().p2p_send(id_b, liar + std::string(10, 'x'), 1, 0));
    ASSERT_TRUE(advance_until([&] { return logs.contains("77 goes on with a piece of another length"); }, 10000))
        << logs.text();
    bytes announced("\x01\x07", 2);
    msg_put_u32(announced, 78);
    msg_put_u32(announced, 3000);
    ASSERT_TRUE(a.eng.tun().p2p().p2p_send(id_b, announced, 0, 0));
    ASSERT_TRUE(a.eng.tun().p2p().p2p_send(id_b, bytes("\x01\x02", 2) + std::string(10, 'x'), 1, 0));
    ASSERT_TRUE(advance_until([&] { return logs.contains("78 goes on with a piece of another length"); }, 10000))
        << logs.text();
    // The piece that ended it is a message of its own, which fits.
    ASSERT_EQ(kept_chat(b.eng.ipc(), id_a).size(), 4u);
    EXPECT_EQ(kept_chat(b.eng.ipc(), id_a)[3].text, std::string(10, 'x'));
    EXPECT_EQ(b.eng.ses().chat().intake().in_flight(), 0u);
}

// A text still on its way when the tunnel's last link goes is answered not
// sent, never sent; before, it was dropped with the tunnel and answered
// sent.
TEST_F(tunnel_chat, a_text_whose_tunnel_goes_before_the_answer_is_not_sent)
{
    a.cfg.chat_log = true;
    a.cfg.chat_path = a.dir.file("Chat Logs");
    link_and_key();
    ab.drop_pct = 100;
    answer got;
    ASSERT_TRUE(a.eng.ses().chat().im_send_peer(id_b, "lost on the way", record(got)));
    advance(2000);
    EXPECT_FALSE(got.came);
    a.eng.tun().delete_link(&ta(), 0);
    a.eng.tun().set_tunnel(&ta());
    ASSERT_TRUE(advance_until([&] { return got.came; }, 5000));
    EXPECT_EQ(got.result, IPCR_not_sent);
    uint32_t offset = 0;
    std::vector<chat_log_entry> log;
    EXPECT_FALSE(im_log_load(a.cfg, false, id_b, 0, 10, offset, log)) << "not logged as sent";
}

// A network's text follows its members' answers: sent when one kept it,
// naming those it did not reach (a member without a link); refused when
// the only member that got it refused it; busy when no member's tunnel
// took it. Before, each was answered sent and logged, whoever got it.
TEST_F(tunnel_chat, a_network_text_is_answered_by_what_its_members_did)
{
    a.cfg.rddp_queue_bytes = 1; // one largest payload: 65536
    link_and_key();
    share_network({"100-000-009"});

    answer reached;
    ASSERT_TRUE(a.eng.ses().chat().im_send_network("N1", "to all", record(reached)));
    ASSERT_TRUE(advance_until([&] { return reached.came; }, 10000));
    EXPECT_EQ(reached.result, IPCR_ok);
    EXPECT_EQ(reached.missed, (std::vector<std::string>{"100-000-009"}));
    ASSERT_NE(b.eng.ros().find_network("N1"), nullptr);
    ASSERT_EQ(kept_chat(b.eng.ipc(), "N1", true).size(), 1u);
    EXPECT_EQ(kept_chat(b.eng.ipc(), "N1", true)[0].text, "to all");

    // b holds as much as it may.
    b.cfg.chat_kept_mib = 2;
    for (int i = 0; i < 4; i++)
        b.eng.ipc().ipc_im_message(nullptr, kept_line(id_a, 600000));
    ASSERT_GT(b.eng.ipc().kept_bytes(), size_t(2) << 20);
    answer refused;
    ASSERT_TRUE(a.eng.ses().chat().im_send_network("N1", "too much", record(refused)));
    ASSERT_TRUE(advance_until([&] { return refused.came; }, 10000));
    EXPECT_EQ(refused.result, IPCR_refused);
    EXPECT_EQ(refused.missed.size(), 2u);
    // An older engine's piece, which no answer follows, is dropped too.
    bytes old("\x02", 1);
    msg_put_string(old, "N1");
    msg_put_u8(old, 2);
    ASSERT_TRUE(a.eng.tun().p2p().p2p_send(id_b, old + "old", 1, 0));
    advance(1000);
    EXPECT_EQ(kept_chat(b.eng.ipc(), "N1", true).size(), 1u);
    advance(3000);
    ASSERT_EQ(kept_system(b.eng.ipc()).size(), 1u);
    EXPECT_EQ(kept_system(b.eng.ipc())[0].text2.rfind("2 messages from", 0), 0u) << kept_system(b.eng.ipc())[0].text2;

    // A text the tunnel cannot take whole: no member got it, answered at once.
    answer busy;
    ASSERT_TRUE(a.eng.ses().chat().im_send_network("N1", std::string(70000, 'b'), record(busy)));
    ASSERT_TRUE(busy.came);
    EXPECT_EQ(busy.result, IPCR_busy);
    EXPECT_EQ(busy.missed.size(), 2u);
    EXPECT_EQ(a.eng.ses().chat().texts_waiting(), 0u);
}
