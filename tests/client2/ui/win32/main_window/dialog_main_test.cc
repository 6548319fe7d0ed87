// The main window's timers, its peer windows and the way back from its
// dialogs, and the texts that the tree asks of it.

#include "client2/shared/ipc_types.h"
#include "client2/ui/files/file_writer.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests call handlers such as OnTimer directly and read the outcome from what the fixture
// records: messages in f.link.sent, peer window events in dialogs.calls.
struct main_window : ::testing::Test, main_window_fixture {
    // Walks the sent messages in order and keeps the core_status of each IPC_set_config. A config
    // sent again with the same status adds a second entry, so comparing the whole list also
    // catches repeated sends.
    std::vector<std::string> statuses_sent()
    {
        std::vector<std::string> out;
        for (const bytes& m : f.link.sent)
            if (!m.empty() && uint8_t(m[0]) == IPC_set_config) {
                // The parser starts at the type byte, which has to be read off first; otherwise
                // shared_config_read would begin one byte too early.
                parser p(m);
                msg_get_u8(p);
                shared_config c;
                shared_config_read(p, c);
                out.push_back(c.core_status);
            }
        return out;
    }
};

TEST_F(main_window, timers_by_id)
{
    main.SetTimer(TIMER_blink, 5);
    EXPECT_TRUE(main.TimerRunning(TIMER_blink));
    EXPECT_FALSE(main.TimerRunning(TIMER_save));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.blink_counter() >= 2; }, 5000));
    main.KillTimer(TIMER_blink);
    EXPECT_FALSE(main.TimerRunning(TIMER_blink));

    // The save writes only what changed, behind the GUI thread.
    main.OnTimer(TIMER_save);
    // Draining first gives the check its meaning: a write still queued would also leave the file
    // absent.
    file_writer_drain();
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.ini")));
    f.sta.changed = true;
    main.OnTimer(TIMER_save);
    // Checked before the drain, since the timer call itself clears the flag and does not leave
    // that to the finished write.
    EXPECT_FALSE(f.sta.changed);
    file_writer_drain();
    EXPECT_TRUE(temp_dir::exists(dir.file("t2-ui.ini")));
}

TEST_F(main_window, automatic_away_on_the_test_clock)
{
    f.cfg.presence = true;
    f.cfg.sta_auto_away = true;
    f.cfg.auto_away_sec = 3;
    // The clock steps from 0 to 6000 ms without input, past the limit of 3 s. The ticks after the
    // limit must stay silent, so seven calls leave a single "%away".
    for (int s = 0; s <= 6; ++s) {
        idle->now_ms = uint64_t(s) * 1000;
        main.OnTimer(TIMER_auto_away);
    }
    EXPECT_EQ(statuses_sent(), (std::vector<std::string>{"%away"}));
    idle->input();
    main.OnTimer(TIMER_auto_away);
    // A second tick after the input must add nothing: the return from away is sent once.
    main.OnTimer(TIMER_auto_away);
    EXPECT_EQ(statuses_sent(), (std::vector<std::string>{"%away", ""}));
}

TEST_F(main_window, a_failing_idle_source_is_logged_once_and_left_alone)
{
    log_capture logs;
    f.cfg.presence = true;
    idle->fail = true;
    main.OnTimer(TIMER_auto_away);
    main.OnTimer(TIMER_auto_away);
    // Two failing ticks leave one log line, and no status goes out on a failed reading.
    EXPECT_EQ(logs.count("ui: the idle time cannot be read, automatic away is off\n"), 1u);
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(main_window, bring_to_front_restores_a_minimised_window)
{
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.OnSysCommand(sys_command::minimise);
    // Minimising may take effect late; without this wait BringToFront could meet a window that is
    // not minimised yet, and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isMinimized(); }));
    main_window_ops& ops = main;
    ops.BringToFront();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
}

TEST_F(main_window, a_peer_window_that_left_the_map_is_opened_anew)
{
    win32_peer* p = f.add_peer("123456789");
    main.peers().open(p);
    // The second open finds the window in the map and brings it to the front instead of creating
    // another.
    main.peers().open(p);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"open peer window 123456789 lock 0",
                                                       "peer window front 123456789"}));
    ASSERT_NE(main.peers().find(p->id), nullptr);

    // The window closes itself: it leaves the map and frees itself.
    std::unique_ptr<peer_window> own(main.peers().find(p->id));
    main_window_ops& ops = main;
    // This call may drop the map entry but not delete the window: own still holds it and frees it
    // at the reset below.
    ops.PeerWindowClosed(p->id);
    EXPECT_EQ(main.peers().find(p->id), nullptr);
    own.reset();
    dialogs.calls.clear();
    main.peers().open(p);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"open peer window 123456789 lock 0"}));

    // Closing the peer windows frees every one.
    win32_peer* q = f.add_peer("987654321");
    main.peers().open(q);
    dialogs.calls.clear();
    main.peers().close_all();
    // One entry for each of the two open windows; the list was cleared after opening them, so it
    // holds closings alone.
    EXPECT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(main.peers().find(q->id), nullptr);
}

TEST_F(main_window, closing_the_window_closes_the_peer_windows)
{
    main.peers().open(f.add_peer("123456789"));
    main.show();
    main.close();
    // The opening was recorded first, so the closing is looked for at the end of the list.
    EXPECT_EQ(dialogs.calls.back(), "peer window closed 123456789");
}

// State 1 takes label_disc and state 2 label_conn, with $NICK replaced by the nickname: "off
// $NICK" gives "off Bob".
TEST(main_window_texts, peer_labels_by_state_and_own_templates)
{
    ui_fixture f;
    f.cfg.label_defaults.label_type = 3;
    f.cfg.label_defaults.label_conn = "on $NICK";
    f.cfg.label_defaults.label_disc = "off $NICK";
    f.cfg.label_defaults.compile_labels();
    win32_peer* p = f.add_peer("123456789", "Bob");
    EXPECT_EQ(peer_label_text(f.cfg, nullptr), "");
    p->state = 1;
    EXPECT_EQ(peer_label_text(f.cfg, p), "off Bob");
    p->state = 2;
    EXPECT_EQ(peer_label_text(f.cfg, p), "on Bob");

    win32_peer_cfg own;
    own.label_type = 3;
    own.label_conn = "mine $NICK";
    own.label_disc = "gone $NICK";
    own.compile_labels();
    // The peer holds a pointer to own, so the later change of label_type reaches it without
    // another assignment.
    p->cfg = &own;
    EXPECT_EQ(peer_label_text(f.cfg, p), "mine Bob");
    p->state = 1;
    EXPECT_EQ(peer_label_text(f.cfg, p), "gone Bob");
    // Label type 0: the global templates apply.
    own.label_type = 0;
    own.compile_labels();
    EXPECT_EQ(peer_label_text(f.cfg, p), "off Bob");
    // Text beyond Latin-1 survives the conversion.
    p->nickname = "Zoë 山";
    EXPECT_EQ(peer_label_text(f.cfg, p), QString::fromUtf8("off Zoë 山"));
}

TEST(main_window_texts, domain_state_notes_of_gateway_networks)
{
    ui_fixture f;
    win32_network* n = f.add_network("111111111");
    ui_domain d;
    n->domain = &d;
    n->bits = 0x40000;
    // A text_id of 0 marks a state that must give no text; states 1 and 2 share text 496.
    struct row {
        uint8_t state;
        uint32_t text_id;
    } rows[] = {{1, 496}, {2, 496}, {3, 0}, {6, 498}, {8, 497}, {9, 512}, {10, 0}, {0, 0}};
    for (const row& r : rows) {
        d.kind = r.state;
        const QString want = r.text_id ? QString::fromStdString(lng_text(1, r.text_id, 0)) : QString();
        EXPECT_EQ(network_domain_state_text(n), want) << int(r.state);
    }
    d.kind = 8;
    // Kind 8 gave text 497 in the loop, so the empty result here comes from the cleared bit alone,
    // and below from the null domain alone.
    n->bits = 0;
    EXPECT_EQ(network_domain_state_text(n), "");
    n->bits = 0x40000;
    n->domain = nullptr;
    EXPECT_EQ(network_domain_state_text(n), "");
}

} // namespace
