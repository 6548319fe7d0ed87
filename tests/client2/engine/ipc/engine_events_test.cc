// Events to the clients inside one engine: who gets what, batch brackets,
// the statistics pass, and requests held back while a batch is open.

#include "client2/engine/discard_pipe.h"
#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "../kept_lines.h"
#include "client2/shared/ipc_limits.h"
#include "support/log_capture.h"
#include "../recording_parts.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

class engine_events : public ::testing::Test {
protected:
    engine_events() : st(cfg), rec((loop.init(), loop)), eng(loop, cfg, st, rec.parts()) {}

    ~engine_events() override
    {
        eng.ipc().drop_clients();
        EXPECT_EQ(ipc_peer_gauge.current, 0);
    }

    // A client whose pipe keeps what the engine writes.
    ipc_peer* add(uint32_t state, discard_pipe*& pipe)
    {
        pipes.push_back(std::make_unique<discard_pipe>());
        pipe = pipes.back().get();
        ipc_peer* c = eng.ipc().ipc_add_client(pipe);
        c->state = state;
        return c;
    }

    static std::vector<uint8_t> types(const discard_pipe* p)
    {
        std::vector<uint8_t> t;
        for (const bytes& b : p->written)
            t.push_back(b.empty() ? 0 : uint8_t(b[0]));
        return t;
    }

    evl loop;
    win32_config cfg;
    win32_state st;
    // The pipes outlive the engine's clients, so tests can look at them
    // after a client went.
    std::vector<std::unique_ptr<discard_pipe>> pipes;
    recording_parts rec;
    engine eng;
};

TEST_F(engine_events, nested_batches_send_one_pair_to_ready_clients_only)
{
    discard_pipe *ready, *syncing;
    add(IPCS_ready, ready);
    ipc_peer* s = add(IPCS_sync, syncing);
    auto net = ref_ptr<network>::adopt(new network);
    net->rec.id = "net-1";
    eng.ros().mark_changed(*net);

    eng.ipc().ipc_batch_begin();
    eng.ipc().ipc_batch_begin();
    EXPECT_TRUE(ready->paused && syncing->paused) << "clients are not read while a batch is open";
    eng.ipc().ipc_set_network(net.get(), s); // to the syncing client only
    eng.ipc().ipc_set_network(net.get());    // to every ready client
    eng.ipc().ipc_batch_end();
    eng.ipc().ipc_batch_end();
    EXPECT_FALSE(ready->paused || syncing->paused);

    EXPECT_EQ(types(ready), (std::vector<uint8_t>{130, 131, 130}));
    EXPECT_EQ(ready->written.front(), bytes("\x82\x01", 2));
    EXPECT_EQ(ready->written.back(), bytes("\x82\x00", 2));
    EXPECT_EQ(types(syncing), (std::vector<uint8_t>{131}));
}

TEST_F(engine_events, recipients_of_config_and_peer_events)
{
    discard_pipe *a, *b, *dead;
    ipc_peer* ca = add(IPCS_ready, a);
    add(IPCS_ready, b);
    add(IPCS_ready, dead)->drop();

    eng.ipc().ipc_set_config(ca);
    EXPECT_TRUE(a->written.empty()) << "the requester gets its own answer instead";
    EXPECT_EQ(types(b), (std::vector<uint8_t>{146}));

    ref_ptr<peer> p = eng.tun().make_peer("123456789");
    eng.ros().mark_changed(*p);
    eng.ipc().ipc_set_peer(p.get());
    eng.ipc().ipc_set_peer(p.get()); // unchanged since: nothing
    EXPECT_EQ(types(a), (std::vector<uint8_t>{133}));
    EXPECT_FALSE(eng.ros().is_changed(*p));
    EXPECT_TRUE(dead->written.empty());

    sm_record sm;
    eng.ipc().ipc_sm_message(sm);
    EXPECT_EQ(types(a), (std::vector<uint8_t>{133, 139}));
}

// The run id and the number of a line event ([type][run][number]...).
std::pair<uint64_t, uint64_t> line_number(const bytes& m)
{
    parser p(m);
    p.take(1);
    const uint64_t run = msg_get_u64(p);
    return {run, msg_get_u64(p)};
}

bytes receipt(uint64_t run, uint64_t through, uint8_t flags = 0)
{
    bytes m;
    msg_put_u8(m, IPC_im_receipt);
    msg_put_u64(m, run);
    msg_put_u64(m, through);
    msg_put_u8(m, flags);
    return m;
}

// Chat lines and system messages are the hub's until a user interface
// receipts them, whoever is connected: the ready interfaces are written
// them numbered, the command-line client and one still in its greeting
// nothing, and a receipt (of this run, from an interface) lets them go in
// order. Before, a line counted as delivered once in a socket.
TEST_F(engine_events, lines_are_kept_until_an_interface_receipts_them)
{
    discard_pipe *cli, *greeting;
    ipc_peer* cli_client = add(IPCS_ready, cli);
    cli_client->flags |= IPCF_cli;
    ipc_peer* greeting_client = add(IPCS_sync, greeting);
    im_record line{"123456789", 1, "hello"};
    sm_record sm;
    eng.ipc().ipc_im_message(nullptr, line);
    eng.ipc().ipc_sm_message(sm);
    EXPECT_TRUE(cli->written.empty());
    EXPECT_TRUE(greeting->written.empty());
    // Linked when the lines came, it would hold them until its receipt.
    greeting_client->drop();
    EXPECT_EQ(kept_chat(eng.ipc(), "123456789"), std::vector<im_record>{line});
    EXPECT_EQ(kept_system(eng.ipc()).size(), 1u);
    const size_t both = eng.ipc().kept_bytes();
    EXPECT_GT(both, 2 * chat_outbox::line_overhead);

    discard_pipe* ui;
    ipc_peer* ui_client = add(IPCS_ready, ui);
    ui_client->flush_lines();
    ASSERT_EQ(types(ui), (std::vector<uint8_t>{137, 139}));
    const uint64_t run = eng.ipc().outbox().run_id();
    EXPECT_EQ(line_number(ui->written[0]), std::make_pair(run, uint64_t(1)));
    EXPECT_EQ(line_number(ui->written[1]), std::make_pair(run, uint64_t(2)));

    eng.ipc().ipc_dispatch(cli_client, receipt(run, 2));
    eng.ipc().ipc_dispatch(ui_client, receipt(run + 1, 2));
    EXPECT_EQ(eng.ipc().outbox().size(), 2u) << "the command-line client's and another run's receipt do nothing";
    eng.ipc().ipc_dispatch(ui_client, receipt(run, 1));
    EXPECT_TRUE(kept_chat(eng.ipc(), "123456789").empty());
    EXPECT_EQ(kept_system(eng.ipc()).size(), 1u);
    EXPECT_LT(eng.ipc().kept_bytes(), both);
    eng.ipc().ipc_dispatch(ui_client, receipt(run, 99));
    EXPECT_EQ(eng.ipc().outbox().size(), 0u);
    EXPECT_EQ(eng.ipc().kept_bytes(), 0u);
    EXPECT_TRUE(eng.ipc().has_client(ui_client));

    // One the link could not carry is refused in words: kept, it would end
    // every interface's link each time it came again.
    log_capture logs;
    sm_record big;
    big.text = std::string(ipc_message_max(cfg.ipc_io_buff), 'x');
    eng.ipc().ipc_sm_message(big);
    EXPECT_EQ(eng.ipc().outbox().size(), 0u);
    EXPECT_TRUE(logs.contains("refused, over the link's limit of 1048572 bytes\n")) << logs.text();
    EXPECT_TRUE(eng.ipc().has_client(ui_client));
}

// A link that ends loses nothing: its lines without a receipt go to the
// next interface first, in order, before any newer one. Before, a line in
// the ended link's socket was lost, and an interface that started while
// the engine kept lines could get newer ones first.
TEST_F(engine_events, the_next_interface_gets_every_line_without_a_receipt_in_order)
{
    discard_pipe* first;
    ipc_peer* a = add(IPCS_ready, first);
    for (int i = 1; i <= 3; i++)
        eng.ipc().ipc_im_message(nullptr, im_record{"123456789", uint32_t(i), "line " + std::to_string(i)});
    ASSERT_EQ(first->written.size(), 3u);
    eng.ipc().ipc_dispatch(a, receipt(eng.ipc().outbox().run_id(), 1));
    a->drop();
    eng.ipc().ipc_im_message(nullptr, im_record{"123456789", 4, "line 4"});

    discard_pipe* next;
    ipc_peer* b = add(IPCS_ready, next);
    b->start_lines();
    eng.ipc().ipc_im_message(nullptr, im_record{"123456789", 5, "line 5"});
    std::vector<uint64_t> got;
    for (const bytes& m : next->written)
        got.push_back(line_number(m).second);
    EXPECT_EQ(got, (std::vector<uint64_t>{2, 3, 4, 5}));
}

// A line leaves the engine once every interface linked when it came kept
// it, one still in its greeting too, or its link ended; one linked later
// holds back none of the lines before it, and the command-line client
// none. Before, the first receipt let a line go, and an interface that
// had not been written it jumped over it.
TEST_F(engine_events, a_line_waits_for_every_interface_linked_when_it_came)
{
    discard_pipe *first, *greeting, *cli, *late;
    ipc_peer* a = add(IPCS_ready, first);
    ipc_peer* g = add(IPCS_sync, greeting);
    ipc_peer* c = add(IPCS_sync, cli);
    c->flags |= IPCF_cli;
    for (int i = 1; i <= 3; i++)
        eng.ipc().ipc_im_message(nullptr, im_record{"123456789", uint32_t(i), "line " + std::to_string(i)});
    const uint64_t run = eng.ipc().outbox().run_id();
    eng.ipc().ipc_dispatch(a, receipt(run, 3));
    EXPECT_EQ(eng.ipc().outbox().size(), 3u) << "they wait for the interface in its greeting";

    ipc_peer* l = add(IPCS_ready, late);
    g->state = IPCS_ready;
    g->start_lines();
    std::vector<uint64_t> got;
    for (const bytes& m : greeting->written)
        got.push_back(line_number(m).second);
    EXPECT_EQ(got, (std::vector<uint64_t>{1, 2, 3}));
    eng.ipc().ipc_dispatch(g, receipt(run, 3));
    EXPECT_EQ(eng.ipc().outbox().size(), 0u) << "the later interface holds back none of them";

    eng.ipc().ipc_im_message(nullptr, im_record{"123456789", 4, "line 4"});
    eng.ipc().ipc_dispatch(a, receipt(run, 4));
    eng.ipc().ipc_dispatch(g, receipt(run, 4));
    EXPECT_EQ(eng.ipc().outbox().size(), 1u) << "it waits for the later interface";
    l->drop();
    EXPECT_EQ(eng.ipc().outbox().size(), 0u) << "whose link ended";
}

// An interface that does not receipt is written no more than the receipt
// window and is never let go for it; a receipt opens the window, and a
// request to send again is answered ahead of the lines from there. Before,
// one with eight times Ipc.IoBuff waiting was let go at the next line.
TEST_F(engine_events, an_interface_behind_waits_at_the_window_and_stays)
{
    discard_pipe* ui;
    ipc_peer* c = add(IPCS_ready, ui);
    const std::string text(1000, 'x');
    const size_t window = eng.ipc().receipt_window();
    const size_t lines = window / 1000 * 3;
    for (size_t i = 0; i < lines; i++)
        eng.ipc().ipc_im_message(nullptr, im_record{"123456789", 1, text});
    const uint64_t run = eng.ipc().outbox().run_id();
    size_t written = 0;
    for (const bytes& m : ui->written)
        written += m.size();
    EXPECT_LE(written, window);
    EXPECT_GT(written, window - 2000);
    const size_t first_batch = ui->written.size();
    EXPECT_TRUE(eng.ipc().has_client(c));
    EXPECT_EQ(eng.ipc().outbox().size(), lines);

    eng.ipc().ipc_dispatch(c, receipt(run, first_batch));
    EXPECT_EQ(ui->written.size(), 2 * first_batch) << "a window's worth more";
    EXPECT_EQ(line_number(ui->written.back()).second, 2 * first_batch);

    ui->written.clear();
    eng.ipc().ipc_dispatch(c, receipt(run, first_batch + 10, IPC_receipt_resend));
    ASSERT_GE(ui->written.size(), 2u);
    bytes answer = receipt(run, first_batch + 11);
    answer.pop_back();
    EXPECT_EQ(ui->written[0], answer);
    EXPECT_EQ(line_number(ui->written[1]).second, first_batch + 11);
    EXPECT_EQ(line_number(ui->written.back()).second, first_batch + 10 + first_batch);
    EXPECT_TRUE(eng.ipc().has_client(c));
}

// A receipt speaks only of lines an interface was written: one past them
// (a client that lies, or counts wrong) lets go of what was written and no
// more. Before, it let go of every line the store held, those that waited
// behind the window too.
TEST_F(engine_events, a_receipt_past_the_lines_written_lets_go_only_those)
{
    discard_pipe* ui;
    ipc_peer* c = add(IPCS_ready, ui);
    const std::string text(1000, 'x');
    const size_t lines = eng.ipc().receipt_window() / 1000 * 3;
    for (size_t i = 0; i < lines; i++)
        eng.ipc().ipc_im_message(nullptr, im_record{"123456789", 1, text});
    const uint64_t run = eng.ipc().outbox().run_id();
    for (const uint64_t through : {uint64_t(lines), ~uint64_t(0)}) {
        const uint64_t written = line_number(ui->written.back()).second;
        ASSERT_LT(written, through);
        eng.ipc().ipc_dispatch(c, receipt(run, through));
        EXPECT_EQ(eng.ipc().outbox().first(), written + 1) << through;
    }
    EXPECT_TRUE(eng.ipc().has_client(c));
}

// A receipt that names a chat whose lines the interface could not keep
// (its file of unread messages took that chat's share) lets go of every
// other line through it and keeps that chat's, in their places: the
// window counts only what the interface has not handled, so a chat that
// floods while it waits never stops the others' lines, and the store holds
// only the waiting chat's. Asked again, the engine sends that chat's lines
// from the number named, in order, within the window.
TEST_F(engine_events, a_receipt_naming_a_waiting_chat_keeps_its_lines_and_lets_the_others_go)
{
    discard_pipe* ui;
    ipc_peer* c = add(IPCS_ready, ui);
    const std::string text(1000, 'x');
    const size_t window = eng.ipc().receipt_window();
    // Three windows' worth from the flooding chat, and every fifth line
    // another chat's.
    size_t others = 0;
    for (size_t i = 0; i < window / 1000 * 3; i++) {
        eng.ipc().ipc_im_message(nullptr, im_record{"111111111", uint32_t(i), text});
        if (i % 5 == 4)
            eng.ipc().ipc_im_message(nullptr, im_record{"222222222", uint32_t(others++), "y"});
    }
    const uint64_t run = eng.ipc().outbox().run_id();
    const size_t flood = eng.ipc().outbox().size() - others;
    auto waiting_receipt = [&](uint64_t through, uint8_t flags = 0, uint64_t from = 1) {
        bytes m = receipt(run, through, flags);
        put_len(m, 1);
        msg_put_u8(m, 0);
        msg_put_string(m, "111111111");
        msg_put_u64(m, from);
        return m;
    };
    // The interface handles each line as it comes: the other chat's kept,
    // the flooding chat's waiting from its first.
    std::vector<uint64_t> others_written;
    size_t rounds = 0;
    for (size_t seen = 0; seen < ui->written.size(); ++rounds) {
        ASSERT_LT(rounds, 100u);
        const size_t before = ui->written.size();
        size_t bytes_written = 0;
        for (size_t i = seen; i < before; i++) {
            bytes_written += ui->written[i].size();
            parser p(ui->written[i]);
            p.take(1 + 16);
            if (msg_get_string(p) == "222222222")
                others_written.push_back(line_number(ui->written[i]).second);
        }
        EXPECT_LE(bytes_written, window);
        seen = before;
        eng.ipc().ipc_dispatch(c, waiting_receipt(line_number(ui->written.back()).second));
    }
    EXPECT_EQ(others_written.size(), others) << "every line of the other chat was written";
    EXPECT_TRUE(kept_chat(eng.ipc(), "222222222").empty());
    EXPECT_EQ(kept_chat(eng.ipc(), "111111111").size(), flood);
    EXPECT_EQ(eng.ipc().outbox().size(), flood);
    EXPECT_EQ(eng.ipc().kept_bytes(), flood * (ui->written[0].size() + chat_outbox::line_overhead));
    EXPECT_TRUE(eng.ipc().has_client(c));
    // The flooding chat's first ten lines (1 to 5 and 7 to 11; 6 and 12
    // were the other chat's) kept since.
    eng.ipc().ipc_dispatch(c, waiting_receipt(eng.ipc().outbox().next() - 1, 0, 12));
    EXPECT_EQ(eng.ipc().outbox().size(), flood - 10);
    EXPECT_EQ(eng.ipc().outbox().first(), 13u);

    // Asked again: the answer, then the flooding chat's lines from the
    // number named, within the window.
    ui->written.clear();
    eng.ipc().ipc_dispatch(c, waiting_receipt(eng.ipc().outbox().next() - 1, IPC_receipt_resend, 12));
    ASSERT_GE(ui->written.size(), 2u);
    bytes answer = receipt(run, 13);
    answer.pop_back();
    EXPECT_EQ(ui->written[0], answer);
    size_t resent = 0;
    uint64_t last = 0;
    for (size_t i = 1; i < ui->written.size(); i++) {
        resent += ui->written[i].size();
        const uint64_t seq = line_number(ui->written[i]).second;
        EXPECT_GT(seq, last);
        EXPECT_TRUE(seq % 6 != 0) << "a line of the other chat, let go, came again";
        last = seq;
    }
    EXPECT_LE(resent, window);
    EXPECT_GT(resent, window - 2000);
}

// A receipt that names a chat twice is refused and the interface's link
// ended, its lines kept for the next; one naming each chat once is taken,
// whatever the length of its id (a server's ids are the engine's lines').
// Before, a chat named twice was taken and lines let go by it.
TEST_F(engine_events, a_receipt_naming_a_chat_twice_is_refused)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, uint64_t>> chats;
        bool taken;
    } cases[] = {
        {"two chats", {{"111111111", 1}, {"222222222", 1}}, true},
        {"a long id", {{std::string(chat_target_id_max + 1, 'a'), 1}}, true},
        {"a chat named twice", {{"111111111", 1}, {"222222222", 1}, {"111111111", 2}}, false},
    };
    for (const auto& t : cases) {
        discard_pipe* ui;
        ipc_peer* c = add(IPCS_ready, ui);
        eng.ipc().ipc_im_message(nullptr, im_record{"111111111", 1, "x"});
        eng.ipc().ipc_im_message(nullptr, im_record{"333333333", 1, "y"});
        const uint64_t last = eng.ipc().outbox().next() - 1;
        bytes m = receipt(eng.ipc().outbox().run_id(), last);
        put_len(m, uint32_t(t.chats.size()));
        for (const auto& [id, from] : t.chats) {
            msg_put_u8(m, 0);
            msg_put_string(m, id);
            msg_put_u64(m, from);
        }
        const size_t before = eng.ipc().outbox().size();
        eng.ipc().ipc_dispatch(c, m);
        EXPECT_EQ(eng.ipc().has_client(c), t.taken) << t.name;
        if (t.taken)
            EXPECT_LT(eng.ipc().outbox().size(), before) << t.name;
        else
            EXPECT_EQ(eng.ipc().outbox().size(), before) << t.name;
        c->drop();
    }
}

TEST_F(engine_events, statistics_pass_sends_changed_links_only)
{
    discard_pipe *a, *b;
    ipc_peer* ca = add(IPCS_ready, a);
    add(IPCS_ready, b);
    eng.ipc().set_all_stats(ca, true);

    ref_ptr<peer> p = eng.tun().make_peer("111222333");
    ref_ptr<struct link> l = eng.tun().make_link(p->tun);
    l->id = 7;
    l->tid = 7;
    p->tun.links.push_back(l);
    eng.tun().file_link(*l);
    eng.ros().adopt_peer(p);

    l->stats_changed = true;
    eng.ipc().ipc_peer_stats();
    ASSERT_EQ(a->written.size(), 1u);
    ASSERT_EQ(b->written.size(), 1u);
    bytes brief("\x8c", 1);
    msg_put_string(brief, "111222333");
    msg_put_u8(brief, 0);
    EXPECT_EQ(b->written[0], brief);
    parser pa(a->written[0]);
    EXPECT_EQ(msg_get_u8(pa), 140);
    EXPECT_EQ(msg_get_string(pa), "111222333");
    EXPECT_EQ(msg_get_u8(pa), 1);
    EXPECT_FALSE(l->stats_changed);

    eng.ipc().ipc_peer_stats();
    EXPECT_EQ(a->written.size(), 1u) << "nothing changed: nothing sent";
    EXPECT_EQ(b->written.size(), 1u);

    eng.ipc().ipc_peer_stats(p.get(), ca); // a new one-peer subscription: every link, at once
    EXPECT_EQ(a->written.size(), 2u);

    eng.ros().clear_peers();
}

// Peers that no ready client subscribed to show up as brief entries only,
// whoever else is connected; their links' flags are cleared all the same.
TEST_F(engine_events, unsubscribed_peers_get_brief_entries_byte_for_byte)
{
    discard_pipe *a, *b, *h;
    ipc_peer* ca = add(IPCS_ready, a);
    add(IPCS_ready, b);
    ipc_peer* ch = add(IPCS_hello, h);

    struct held {
        ref_ptr<peer> p;
        ref_ptr<struct link> l;
    };
    // 1: the ready client's; 2: only the client in its greeting's; 3: nobody's.
    held peers[3];
    const char* ids[3] = {"100000001", "100000002", "100000003"};
    for (int i = 0; i < 3; ++i) {
        held& x = peers[i];
        x.p = eng.tun().make_peer(ids[i]);
        x.l = eng.tun().make_link(x.p->tun);
        x.l->id = uint32_t(i + 1);
        x.p->tun.links.push_back(x.l);
        x.l->tid = x.l->id;
        eng.tun().file_link(*x.l);
        eng.ros().adopt_peer(x.p);
        x.l->stats_changed = true;
    }
    peers[0].p->stats_clients.insert(ca);
    peers[1].p->stats_clients.insert(ch);

    eng.ipc().ipc_peer_stats();
    bytes brief("\x8c", 1);
    for (const char* id : ids) {
        msg_put_string(brief, id);
        msg_put_u8(brief, 0);
    }
    ASSERT_EQ(b->written.size(), 1u);
    EXPECT_EQ(b->written[0], brief);
    EXPECT_TRUE(h->written.empty());
    ASSERT_EQ(a->written.size(), 1u);
    parser pa(a->written[0]);
    EXPECT_EQ(msg_get_u8(pa), 140);
    EXPECT_EQ(msg_get_string(pa), ids[0]);
    EXPECT_EQ(msg_get_u8(pa), 1);
    bytes tail;
    for (const char* id : {ids[1], ids[2]}) {
        msg_put_string(tail, id);
        msg_put_u8(tail, 0);
    }
    EXPECT_TRUE(a->written[0].size() > tail.size()
                && std::equal(tail.begin(), tail.end(), a->written[0].end() - std::ptrdiff_t(tail.size())))
        << "the other two peers are brief";
    for (held& x : peers)
        EXPECT_FALSE(x.l->stats_changed);

    peers[0].p->stats_clients.clear();
    peers[1].p->stats_clients.clear();
    eng.ros().clear_peers();
}

// A client subscribed to every peer of a large engine gets its statistics in
// pieces that each fit the pipe's largest message and together hold every
// peer once; a client that stops reading gets none and stays connected.
TEST_F(engine_events, statistics_of_many_peers_leave_in_pieces_that_fit)
{
    discard_pipe *a, *b;
    ipc_peer* ca = add(IPCS_ready, a);
    ipc_peer* cb = add(IPCS_ready, b);
    eng.ipc().set_all_stats(ca, true);
    eng.ipc().set_all_stats(cb, true);
    b->no_room = true;

    for (uint32_t i = 0; i < 1000; ++i) {
        ref_ptr<peer> p = eng.tun().make_peer(std::to_string(100000000 + i));
        for (uint32_t j = 0; j < 4; ++j) {
            ref_ptr<struct link> l = eng.tun().make_link(p->tun);
            l->id = i * 4 + j + 1;
            p->tun.links.push_back(l);
            l->tid = l->id;
            eng.tun().file_link(*l);
        }
        eng.ros().adopt_peer(p);
    }

    for (int pass = 0; pass < 2; ++pass) {
        a->written.clear();
        eng.ros().for_each_peer([](peer& p) {
            for (auto& l : p.tun.links)
                l->stats_changed = true;
        });
        eng.ipc().ipc_peer_stats();
        ASSERT_GT(a->written.size(), 1u);
        std::set<std::string> seen;
        for (const bytes& piece : a->written) {
            EXPECT_LE(piece.size(), size_t(cfg.ipc_io_buff) << 20);
            parser pp(piece);
            ASSERT_EQ(msg_get_u8(pp), uint8_t(IPC_ev_peer_stats));
            while (!pp.at_end()) {
                std::string id = msg_get_string(pp);
                EXPECT_EQ(msg_get_u8(pp), 1);
                stats_ctrl ctrl;
                stats_ctrl_read(pp, &ctrl);
                tunnel_stats ts;
                tunnel_stats_read(pp, ts);
                std::string links = msg_get_string(pp);
                EXPECT_FALSE(links.empty());
                EXPECT_TRUE(seen.insert(id).second) << id;
            }
        }
        EXPECT_EQ(seen.size(), 1000u);
    }
    EXPECT_TRUE(b->written.empty());
    EXPECT_FALSE(cb->dead());

    eng.ros().clear_peers();
}

// An engine without a ready client has no statistics to send and must not
// wake for them.
TEST_F(engine_events, statistics_timer_runs_only_while_a_client_is_ready)
{
    discard_pipe *a, *b, *h;
    add(IPCS_hello, h);
    EXPECT_FALSE(eng.ipc().stats_running());
    ipc_peer* ca = add(IPCS_sync, a);
    ipc_peer* cb = add(IPCS_sync, b);
    eng.ipc().ipc_client_ready(ca);
    EXPECT_TRUE(eng.ipc().stats_running());
    eng.ipc().ipc_client_ready(cb);
    ca->drop();
    EXPECT_TRUE(eng.ipc().stats_running()) << "one ready client is left";
    cb->drop();
    EXPECT_FALSE(eng.ipc().stats_running()) << "only a client in its greeting is left";
}

TEST_F(engine_events, a_leaving_client_keeps_its_place_in_the_waiting_list)
{
    discard_pipe *a, *b;
    ipc_peer* ca = add(IPCS_ready, a);
    ipc_peer* cb = add(IPCS_ready, b);
    eng.ses().pending().push(ca, IPC_network_op);
    eng.ses().pending().push(cb, IPC_network_op);
    ca->drop();
    ASSERT_EQ(eng.ses().pending().waiting().size(), 2u);
    EXPECT_EQ(eng.ses().pending().waiting()[0], nullptr);
    EXPECT_EQ(eng.ses().pending().waiting()[1], cb);
    EXPECT_TRUE(a->closed);
}

// A client pipe that, like a buffering pipe whose held-back output cannot be
// written any more, fails when it is resumed: the client then leaves inside
// the batch's end.
class fails_on_resume : public io_pipe {
public:
    void open(io_pipe_cb* cb) override { cb_ = cb; }
    int32_t write(bytes& data) override { return static_cast<int32_t>(data.size()); }
    void close() override { closed = true; }
    void pause() override {}
    void resume() override
    {
        if (io_pipe_cb* cb = std::exchange(cb_, nullptr))
            cb->on_io_error("WriteFile", 32);
    }
    bool closed = false;

private:
    io_pipe_cb* cb_ = nullptr;
};

TEST_F(engine_events, clients_that_fail_when_a_batch_ends_leave_cleanly)
{
    fails_on_resume pipes[3];
    discard_pipe* stays;
    for (fails_on_resume& p : pipes)
        eng.ipc().ipc_add_client(&p);
    add(IPCS_ready, stays);
    eng.ipc().for_each_client([&](ipc_peer* c) { c->state = IPCS_ready; });

    eng.ipc().ipc_batch_begin();
    eng.ipc().ipc_batch_end();
    EXPECT_EQ(eng.ipc().client_count(), 1u);
    for (const fails_on_resume& p : pipes)
        EXPECT_TRUE(p.closed);
    EXPECT_FALSE(stays->paused) << "the others are still resumed";
    EXPECT_EQ(ipc_peer_gauge.current, 1);
}

TEST_F(engine_events, client_ids_count_up)
{
    discard_pipe *a, *b;
    ipc_peer* first = add(IPCS_hello, a);
    EXPECT_EQ(first->id, 1u);
    first->drop();
    EXPECT_EQ(add(IPCS_hello, b)->id, 2u);
}

TEST(conn_mgr_dummy_test, answers_connected_on_a_later_turn)
{
    struct recorder : conn_mgr_cb {
        void on_conn_state(conn_mgr*, uint32_t state, uint32_t flags) override
        {
            states.push_back(state);
            EXPECT_EQ(flags, 0u);
        }
        std::vector<uint32_t> states;
    } cb;
    evl loop;
    ASSERT_TRUE(loop.init());
    conn_mgr_dummy mgr(&cb, loop);
    EXPECT_TRUE(mgr.request());
    EXPECT_TRUE(cb.states.empty()) << "never answered from inside the request";
    for (int i = 0; i < 5; ++i)
        loop.run_once(10);
    EXPECT_EQ(cb.states, (std::vector<uint32_t>{CMS_connected}));

    EXPECT_TRUE(mgr.request());
    mgr.release();
    for (int i = 0; i < 5; ++i)
        loop.run_once(10);
    EXPECT_EQ(cb.states.size(), 1u) << "a released request is not answered";

    // The timer is armed again, not twice.
    EXPECT_TRUE(mgr.request());
    EXPECT_TRUE(mgr.request());
    for (int i = 0; i < 5; ++i)
        loop.run_once(10);
    EXPECT_EQ(cb.states, (std::vector<uint32_t>{CMS_connected, CMS_connected}));
}

TEST(ipv6_level_test, start_applies_the_support_level)
{
    struct row {
        uint8_t level;
        ipv6_mode in;
        ipv6_mode out;
        ipv6_change change;
    };
    const row rows[] = {
        {3, {0x1000, 0, 0}, {0x1020, 0, 1}, ipv6_change::auto_enabled},
        {3, {0x1000, 0, 1}, {0x1000, 0, 1}, ipv6_change::none},
        {2, {0x10a0, 0xa0, 1}, {0x1000, 0, 1}, ipv6_change::reverted},
        {1, {0x1080, 0x80, 0}, {0x1000, 0, 0}, ipv6_change::cleared},
        {0, {0x10a0, 0xa0, 0}, {0x10a0, 0xa0, 0}, ipv6_change::none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.level));
        ipv6_mode m = r.in;
        EXPECT_EQ(ipv6_apply_level(r.level, m), r.change);
        EXPECT_EQ(m.core_bits, r.out.core_bits);
        EXPECT_EQ(m.state_bits, r.out.state_bits);
        EXPECT_EQ(m.ipv6_cfg, r.out.ipv6_cfg);
    }
    EXPECT_EQ(ipv6_support_level(false, 1, 1), 0);
    EXPECT_EQ(ipv6_support_level(true, 0, 0), 1);
    EXPECT_EQ(ipv6_support_level(true, 1, 0), 2);
    EXPECT_EQ(ipv6_support_level(true, 1, 1), 3);
}

} // namespace
