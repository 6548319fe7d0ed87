// Chat and system messages: the answers with and without their lists, the
// events, and how system messages move the tray queue.

#include "client2/ui/chat/ui_chat.h"

#include "client2/shared/chat_records.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "../trace_listener.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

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

bytes sm_msg(const sm_record& r)
{
    bytes m(1, char(IPC_sm_message));
    sm_record_write(m, r);
    return m;
}

bytes answer(uint8_t type, uint8_t rc, uint8_t to_network, const std::string& target)
{
    bytes m(1, char(type));
    msg_put_u8(m, rc);
    msg_put_u8(m, to_network);
    msg_put_string(m, target);
    return m;
}

} // namespace

TEST_F(chat, a_type_5_notice_replaces_or_withdraws_its_queued_one)
{
    f.u.tray.notify_start();
    run(sm_msg(notice(5, 1, 2, 10)));
    ASSERT_EQ(f.u.tray.size(), 1u);
    run(sm_msg(notice(5, 3, 0, 20))); // non-zero pair: replaces
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].priority, 20u);
    run(sm_msg(notice(3, 0, 0)));     // another type: queued even with a zero pair
    EXPECT_EQ(f.u.tray.size(), 2u);
    run(sm_msg(notice(5, 0, 0)));     // zero pair: only withdraws
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].type, 3u);
    EXPECT_EQ(f.link.closes, 0);
    EXPECT_EQ(std::count(l.got.begin(), l.got.end(), "sm 5"), 3);
}

TEST_F(chat, sm_dequeue_fills_the_tray_and_starts_its_notices)
{
    std::vector<sm_record> list{notice(4, 0, 0), notice(5, 1, 1)};
    bytes m{char(IPC_sm_dequeue), char(IPCR_ok)};
    sm_record_list_write(m, list);
    run(m);
    EXPECT_EQ(l.got, (std::vector<std::string>{"sm_dequeue 1 2", "tray 4"}));
    EXPECT_TRUE(f.u.tray.notifying());

    // An error answer tells nobody.
    l.got.clear();
    log_capture log;
    run(bytes{char(IPC_sm_dequeue), char(IPCR_error)});
    EXPECT_TRUE(log.contains("rc == IPCR_ok")) << log.text();
    EXPECT_TRUE(l.got.empty());
    EXPECT_EQ(f.link.closes, 0);
}

TEST_F(chat, answers_carry_their_list_only_when_ok)
{
    std::vector<im_record> kept{{"111", 5, "hi"}};
    bytes ok = answer(IPC_im_dequeue, IPCR_ok, 0, "111");
    im_record_list_write(ok, kept);
    run(ok);
    run(answer(IPC_im_dequeue, IPCR_not_found, 1, "net"));
    EXPECT_EQ(f.link.closes, 0);
    bytes with_list = answer(IPC_im_dequeue, IPCR_not_found, 1, "net");
    im_record_list_write(with_list, kept);
    run(with_list);
    EXPECT_EQ(f.link.closes, 1);
    EXPECT_EQ(l.got, (std::vector<std::string>{"im_dequeue 0 111 1 1", "im_dequeue 1 net 3 0"}));

    bytes ev(1, char(IPC_ev_im_message));
    msg_put_string(ev, "net");
    msg_put_u8(ev, 1);
    im_record_write(ev, im_record{"222", 7, "yo"});
    l.got.clear();
    run(ev);
    EXPECT_EQ(l.got, std::vector<std::string>{"im 1 net 222 yo"});
}

TEST_F(chat, senders_write_the_requests)
{
    ui_ipc_send_im_message(f.u, 1, "n1", "hey");
    ui_ipc_send_im_dequeue(f.u, 0, "p");
    ui_ipc_send_im_load_log(f.u, 0, "p", 1, 2, 3);
    ui_ipc_send_im_typing(f.u, "123-456-789");
    ASSERT_EQ(f.link.sent.size(), 4u);
    EXPECT_EQ(lower_hex(f.link.sent[0]), "08" "01" "026e31" "03686579");
    EXPECT_EQ(lower_hex(f.link.sent[1]), "0a" "00" "0170");
    EXPECT_EQ(lower_hex(f.link.sent[2]), "0b" "00" "0170" "00000001" "00000002" "00000003");
    EXPECT_EQ(lower_hex(f.link.sent[3]), "09" "0b" + lower_hex("123-456-789"));
}
