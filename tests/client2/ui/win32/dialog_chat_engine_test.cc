// Chat between two real engines, window to window: tarnell-testserver and
// engines A and B (engine_pair: each in a network namespace, logged in, B
// in A's network "office", both online in it), and in this process one
// user interface per engine, each a `ui` core with its main window and its
// own engine link on its engine's socket. A line typed into A's chat
// window for B and sent with Enter shows in B's history as a received line
// in B's peer colours, and B's chat window came up without taking the
// focus from B's main window. Runs on the test's own X display with a
// window manager (screen_environment.cc).

#include "client2/ui/event_loop_thread.h"
#include "client2/ui/the_ipc_peer.h"
#include "client2/ui/ui.h"
#include "client2/ui/win32/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/dialog_chat_peer.h"
#include "client2/ui/win32/dialog_main.h"
#include "client2/ui/win32/ui_app.h"
#include "client2/ui/win32_config.h"
#include "client2/ui/win32_state.h"
#include "events/evl.h"
#include "support/engine_pair.h"
#include "support/recording_main_dialogs.h"

#include "../recording_sound_player.h"

#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "client2/ui/win32/gdi.h"

namespace {

constexpr uint32_t chat_enabled = 0x1000;

// One user interface on one engine: its settings and state in a folder of
// its own, the link carried by the program's worker thread, the main window
// shown as at a start.
struct ui_side {
    temp_dir dir;
    win32_config cfg;
    win32_state sta;
    std::atomic<CDialogMain*> target{nullptr};
    // Each core runs its own event loop on its own worker thread.
    evl loop;
    the_ipc_peer link{[this](int kind, intptr_t arg) { post(kind, arg); }, loop};
    ui u{cfg, sta, link, loop};
    CUiApp app{{}, cfg, sta, link, u};
    recording_main_dialogs dialogs;
    CDialogMain main{app, u, dialogs};
    recording_sound_player* sound = nullptr;
    std::unique_ptr<event_loop_thread> worker;

    explicit ui_side(const engine_box& engine)
    {
        cfg.folder = sta.folder = dir.path();
        const std::string socket = engine.root.path() + "/run/tarnell-2/Tarnell2.Rpc";
        cfg.ipc_pipe = std::u16string(socket.begin(), socket.end());
        auto player = std::make_unique<recording_sound_player>();
        sound = player.get();
        main.set_sound_player(std::move(player));
        main.OnInitDialog();
        target = &main;
        ui_add_cb(u, &main);
        app.link_wait = true;
        worker = std::make_unique<event_loop_thread>(
            u, link, cfg, "", "", [this](int kind, intptr_t arg) { post(kind, arg); }, 0);
        worker->start();
    }
    ~ui_side()
    {
        main.CloseAllPeerChats();
        ui_del_cb(u, &main);
        u.loop_stop = true;
        worker->join();
        target = nullptr;
    }

    // The link's notices go to the window, from the worker thread too.
    void post(int kind, intptr_t arg)
    {
        if (CDialogMain* d = target.load())
            QCoreApplication::postEvent(d, new ui_post_event(kind, arg));
    }

    // Linked, online with chat, and the peer in the model.
    bool ready_for(const std::string& peer_id)
    {
        return QTest::qWaitFor([&] {
            return link.state == IPCS_ready && sta.state == STATE_online && (sta.bits & chat_enabled) &&
                   u.peers.count(peer_id);
        }, 30000);
    }
};

uint32_t color_at(QTextDocument* doc, int pos)
{
    QTextCursor c(doc);
    c.setPosition(pos);
    c.setPosition(pos + 1, QTextCursor::KeepAnchor);
    return gdi_colorref(c.charFormat().foreground().color());
}

} // namespace

TEST(chat_engine, a_line_sent_from_one_chat_window_shows_in_the_peers_history_without_taking_its_focus)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "uch";
    o.subnet = "10.219.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    engine_pair pair(TARNELL_2, TARNELL_TESTSERVER, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;

    {
        ui_side a(*pair.a), b(*pair.b);
        ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
        ASSERT_TRUE(b.ready_for(pair.id_a)) << pair.b->program->output();
        for (ui_side* s : {&a, &b}) {
            s->app.started = true;
            s->main.ShowAtStart();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->main));
        }
        // B's chat windows show as messages come, instead of waiting in the
        // tray.
        b.cfg.chat_blink = 0;

        CDialogChatPeer* to_b = a.main.OpenPeerChat(a.u.peers.at(pair.id_b).get(), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_b));
        b.main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&b.main));

        const QString text = QStringLiteral("hello B, from A's window");
        QTest::keyClicks(to_b->input(), text);
        QTest::keyClick(to_b->input(), Qt::Key_Return);
        // A's engine took it: the own line is in A's history.
        EXPECT_TRUE(QTest::qWaitFor([&] { return to_b->history()->toPlainText().contains(text); }, 20000));
        EXPECT_TRUE(to_b->input()->toPlainText().isEmpty());

        CDialogChatPeer* from_a = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            from_a = b.main.FindPeerChat(pair.id_a);
            return from_a && from_a->history()->toPlainText().contains(text);
        }, 30000)) << pair.b->program->output();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(from_a));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &b.main);
        EXPECT_EQ(b.sound->played, std::vector<std::string>{"event message-new-instant"});

        // The received line in B's peer colours: the header, then the text.
        QTextDocument* doc = from_a->history()->document();
        const QString all = doc->toPlainText();
        const int at = all.lastIndexOf(text);
        const int line = all.lastIndexOf(u'\n', at) + 1;
        EXPECT_TRUE(all.mid(line, at - line).contains(QStringLiteral(">>")));
        EXPECT_EQ(color_at(doc, line), b.cfg.colors.log_peer1);
        EXPECT_EQ(color_at(doc, at), b.cfg.colors.log_peer2);
    }
    EXPECT_TRUE(pair.stop(error)) << error;
}
