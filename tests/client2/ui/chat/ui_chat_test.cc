// Chat and system messages: the numbered events and their receipts, the
// requests, and how system messages move the tray queue.

#include "client2/ui/chat/ui_chat.h"

#include "client2/shared/chat_records.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "../trace_listener.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

struct chat : ::testing::Test {
    ui_fixture f;
    trace_listener l;
    chat() { ui_add_cb(f.u, &l); }
    ~chat() override { ui_del_cb(f.u, &l); }

    void run(const bytes& m) { ui_ipc_dispatch(f.u, m); }
};

sm_record notice(uint8_t kind, uint32_t a, uint32_t b, uint32_t time = 10)
{
    sm_record r;
    r.kind = kind;
    r.time = time;
    r.text = "t";
    r.a = a;
    r.b = b;
    return r;
}

constexpr uint64_t run_id = 0x1234567890;

bytes sm_msg(const sm_record& r, uint64_t seq, uint64_t run = run_id)
{
    bytes m(1, char(IPC_sm_message));
    msg_put_u64(m, run);
    msg_put_u64(m, seq);
    sm_record_write(m, r);
    return m;
}

bytes im_msg(const std::string& text, uint64_t seq, uint64_t run = run_id)
{
    bytes ev(1, char(IPC_ev_im_message));
    msg_put_u64(ev, run);
    msg_put_u64(ev, seq);
    msg_put_string(ev, "net");
    msg_put_u8(ev, 1);
    im_record_write(ev, im_record{"222", 7, text});
    return ev;
}

bytes receipt(uint64_t through, uint8_t flags = 0, uint64_t run = run_id)
{
    bytes m(1, char(IPC_im_receipt));
    msg_put_u64(m, run);
    msg_put_u64(m, through);
    msg_put_u8(m, flags);
    return m;
}

} // namespace

TEST_F(chat, a_type_5_notice_replaces_or_withdraws_its_queued_one)
{
    f.u.tray.notify_start();
    run(sm_msg(notice(5, 1, 2, 10), 1));
    ASSERT_EQ(f.u.tray.size(), 1u);
    run(sm_msg(notice(5, 3, 0, 20), 2)); // non-zero pair: replaces
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].priority, 20u);
    run(sm_msg(notice(3, 0, 0), 3));     // another type: queued even with a zero pair
    EXPECT_EQ(f.u.tray.size(), 2u);
    run(sm_msg(notice(5, 0, 0), 4));     // zero pair: only withdraws
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].type, 3u);
    EXPECT_EQ(f.link.closes, 0);
    EXPECT_EQ(std::count(l.got.begin(), l.got.end(), "sm 5"), 3);
}

// The engine's numbered lines: each is dispatched once, a line that comes
// again (the link ended before the receipt) is dropped, a line of a new run
// of the engine is new, and what the turn kept is receipted after the file
// of unread messages took its mark. A mark that the file kept from before
// a kill drops the lines it covers.
TEST_F(chat, numbered_lines_are_taken_once_and_receipted_after_the_mark)
{
    run(im_msg("one", 1));
    run(sm_msg(notice(3, 0, 0), 2));
    run(im_msg("one", 1));
    run(sm_msg(notice(3, 0, 0), 2));
    EXPECT_EQ(l.got, (std::vector<std::string>{"im 1 net 222 one", "sm 3"}));
    ui_chat_receipt(f.u);
    EXPECT_EQ(f.link.sent, std::vector<bytes>{receipt(2)});
    EXPECT_EQ(f.u.sta.unread.mark(), std::make_pair(run_id, uint64_t(2)));
    ui_chat_receipt(f.u);
    EXPECT_EQ(f.link.sent.size(), 1u) << "nothing new to receipt";

    // The engine started again: its numbers start again.
    l.got.clear();
    run(im_msg("two", 1, run_id + 1));
    EXPECT_EQ(l.got, std::vector<std::string>{"im 1 net 222 two"});

    // A run this interface meets first, after a kill: what the file's mark
    // covers is dropped.
    ui_fixture g;
    trace_listener m;
    ui_add_cb(g.u, &m);
    g.u.sta.unread.set_mark(run_id + 2, 5);
    for (uint64_t n = 3; n <= 6; n++)
        ui_ipc_dispatch(g.u, im_msg("line " + std::to_string(n), n, run_id + 2));
    EXPECT_EQ(m.got, std::vector<std::string>{"im 1 net 222 line 6"});
    ui_chat_receipt(g.u);
    EXPECT_EQ(g.link.sent, std::vector<bytes>{receipt(6, 0, run_id + 2)});
    ui_del_cb(g.u, &m);
    EXPECT_EQ(f.link.closes, 0);
}

// One chat's lines wait while the others' are handled: after a link's end
// the engine sends every line without a receipt again, and the waiting
// chat's lines, below the last line handled, are taken again while the
// other chat's are dropped as kept; the first line past them all ends the
// sending again. The receipt names the waiting chat from its first line
// not kept, and the mark stays below it. A system message is never a
// chat's.
TEST(chat_receipts, a_waiting_chats_lines_come_again_after_a_links_end_and_the_others_do_not)
{
    using v = chat_receipts::verdict;
    const chat_receipts::chat x{0, "111"}, y{1, "net"}, sys{};
    const std::pair<uint64_t, uint64_t> no_mark{0, 0};
    chat_receipts r;
    // Handles a line: `keep` false for one the file refused.
    auto handle = [&](uint64_t seq, const chat_receipts::chat& of, bool keep = true) {
        const v verdict = r.begin(run_id, seq, of, no_mark);
        if (verdict == v::take && !keep)
            r.not_kept();
        r.end();
        return verdict;
    };
    EXPECT_EQ(handle(1, x), v::take);
    EXPECT_EQ(handle(2, x, false), v::take);
    EXPECT_EQ(handle(3, y), v::take);
    EXPECT_EQ(handle(4, x), v::waiting);
    EXPECT_EQ(handle(5, sys), v::take);
    EXPECT_TRUE(r.waits(x));
    EXPECT_FALSE(r.waits(y));
    EXPECT_EQ(r.kept(), 1u);
    bytes m;
    ASSERT_TRUE(r.receipt(m, false));
    bytes want(1, char(IPC_im_receipt));
    msg_put_u64(want, run_id);
    msg_put_u64(want, 5);
    msg_put_u8(want, 0);
    put_len(want, 1);
    msg_put_u8(want, 0);
    msg_put_string(want, "111");
    msg_put_u64(want, 2);
    EXPECT_EQ(m, want);

    r.link_ended();
    EXPECT_FALSE(r.stalled());
    EXPECT_EQ(handle(2, x), v::take);
    EXPECT_EQ(handle(3, y), v::duplicate);
    EXPECT_EQ(handle(4, x), v::take);
    EXPECT_EQ(handle(5, sys), v::duplicate);
    EXPECT_EQ(r.kept(), 4u);
    EXPECT_EQ(handle(6, y), v::take);
    EXPECT_EQ(r.kept(), 6u);
    ASSERT_TRUE(r.receipt(m, false));
    EXPECT_EQ(m.size(), 1u + 8 + 8 + 1) << "no chat waits";
}

// On a full disk the receipt stops before the first line whose record
// waits for the write, and still names the chat that waits from its first
// line not kept; it stays due, and the same receipt does not go again
// until the write is done and it covers the rest.
TEST(chat_receipts, a_receipt_the_disk_holds_back_names_the_waiting_chats_and_stays_due)
{
    const chat_receipts::chat x{0, "111"}, y{1, "net"};
    chat_receipts r;
    for (const auto& [seq, of, keep] : {std::tuple{1, x, true}, {2, x, false}, {3, y, true}, {4, y, true}}) {
        r.begin(run_id, uint64_t(seq), of, {0, 0});
        if (!keep)
            r.not_kept();
        r.end();
    }
    auto want = [](uint64_t through) {
        bytes m(1, char(IPC_im_receipt));
        msg_put_u64(m, run_id);
        msg_put_u64(m, through);
        msg_put_u8(m, 0);
        put_len(m, 1);
        msg_put_u8(m, 0);
        msg_put_string(m, "111");
        msg_put_u64(m, 2);
        return m;
    };
    bytes m;
    // Lines 3 and 4 wait for the disk.
    ASSERT_TRUE(r.receipt(m, false, 2));
    EXPECT_EQ(m, want(2));
    EXPECT_FALSE(r.receipt(m, false, 2)) << "nothing new to tell";
    ASSERT_TRUE(r.receipt(m, false)) << "due once they are on the disk";
    EXPECT_EQ(m, want(4));
    EXPECT_FALSE(r.receipt(m, false));
}

TEST_F(chat, senders_write_the_requests)
{
    ui_ipc_send_im_message(f.u, 1, "n1", "hey");
    ui_ipc_send_im_load_log(f.u, 0, "p", 1, 2, 3);
    ui_ipc_send_im_typing(f.u, "123-456-789");
    ASSERT_EQ(f.link.sent.size(), 3u);
    EXPECT_EQ(lower_hex(f.link.sent[0]), "08" "01" "026e31" "03686579");
    EXPECT_EQ(lower_hex(f.link.sent[1]), "0b" "00" "0170" "00000001" "00000002" "00000003");
    EXPECT_EQ(lower_hex(f.link.sent[2]), "09" "0b" + lower_hex("123-456-789"));
}
