// Chat between two real engines, window to window: tarnell-testserver and
// engines A and B (engine_pair: each in a network namespace, logged in, B
// in A's network "office", both online in it), and in this process one
// user interface per engine, each a `ui` core with its main window and its
// own engine link on its engine's socket. A line typed into A's chat
// window for B and sent with Enter shows in B's history as a received line
// in B's peer colours, and B's chat window came up without taking the
// focus from B's main window. A message that comes while B's chat is out
// of sight (hidden with Escape, closed, or the main window in the tray) is
// in that chat when the tray's "Show message" brings it up, on top and
// with the focus. Runs on the test's own X display with a window manager
// and trayer as the tray host (screen_environment.cc).

#include "client2/shared/ipc_limits.h"
#include "client2/shared/ipc_types.h"
#include "client2/ui/files/unread_chats.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/controls/x11_window_state.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/tray/tray_icon.h"
#include "support/child_process.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "../../recording_sound_player.h"
#include "../screen_environment.h"
#include "../x11_state_probe.h"
#include "support/x_display.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <optional>
#include <sstream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client2/ui/win32/controls/gdi.h"

namespace {

constexpr uint32_t chat_enabled = 0x1000;

// One user interface on one engine, its main window linked and shown as at
// a start (tests/support/linked_main_window.h), with a loop of its own:
// each core's worker thread turns its own. Its chat windows close before
// the link stops.
struct chat_side : linked_main_window {
    recording_sound_player* sound = nullptr;
    bool loaded = false;

    // With `tray` the window has the desktop's tray icon, as the program's
    // start gives it one. With `state_folder` the state is that folder's,
    // loaded as the program's start loads it.
    explicit chat_side(const engine_box& engine, bool tray = false, const std::string& state_folder = {})
        : linked_main_window(engine_socket(engine.root.path()), true)
    {
        // The peers' labels by the default templates, as loading the
        // settings leaves them.
        cfg.label_defaults.compile_labels();
        if (!state_folder.empty()) {
            sta.folder = state_folder;
            loaded = sta.load();
        }
        open([this, tray](CDialogMain& m) {
            auto player = std::make_unique<recording_sound_player>();
            sound = player.get();
            m.chats().set_sound_player(std::move(player));
            if (tray)
                m.tray().set_icon(tray_icon_create(&m));
        });
    }
    ~chat_side()
    {
        main->chats().close_peer_chats();
        close();
    }

    // Linked, online with chat, and the peer in the model.
    bool ready_for(const std::string& peer_id)
    {
        return QTest::qWaitFor([&] {
            return link.state == IPCS_ready && sta.state == STATE_online && (sta.bits & chat_enabled) &&
                   u.find_peer(peer_id);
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

// The history's last line.
std::string last_line(CDialogChat* w)
{
    const QString all = w->history()->toPlainText();
    QString trimmed = all.endsWith(u'\n') ? all.chopped(1) : all;
    return trimmed.mid(trimmed.lastIndexOf(u'\n') + 1).toStdString();
}

// The user's right click on the history and "Load chat history" in the
// menu that it opens.
void load_history(CDialogChat* w)
{
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QMenu* owner = nullptr;
        QAction* load = menu ? cx_menu_find(menu, cx_menu_item::command(ID_CHAT_LOAD), &owner) : nullptr;
        if (!load || !owner) {
            if (menu)
                menu->close();
            return;
        }
        // The item lies in the "Chat-Log" submenu, which opens from its
        // entry as the user points at it.
        if (owner != menu) {
            menu->setActiveAction(owner->menuAction());
            QTest::keyClick(menu, Qt::Key_Right);
            (void)QTest::qWaitFor([&] { return owner->isVisible(); }, 5000);
        }
        QTest::mouseClick(owner, Qt::LeftButton, {}, owner->actionGeometry(load).center());
        chosen = true;
    });
    QWidget* view = w->history()->viewport();
    QTest::mouseClick(view, Qt::RightButton, {}, view->rect().center());
    EXPECT_TRUE(chosen) << "no Load chat history in the menu";
}

// Two engines with chat on, logged in to the test server in namespaces of
// their own; `tag` and `subnet` keep each test's apart.
engine_pair_options chat_pair_options(const char* tag, const char* subnet)
{
    engine_pair_options o;
    o.tag = tag;
    o.subnet = subnet;
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    return o;
}

// Stops the tray's host once the windows and their icons have gone.
struct stop_tray_host {
    ~stop_tray_host() { screen_display().stop_tray_host(); }
};

// The folders and environment of A's user interface run as the program,
// as its user runs it, on the test's display against the engine of `root`.
struct ui_program_home {
    temp_dir home;
    const std::string settings = home.file("settings");
    const std::string unread_path = settings + "/t2-ui-unread.ini";
    std::vector<std::string> env;

    explicit ui_program_home(const std::string& root)
    {
        const std::string runtime = home.file("run");
        EXPECT_EQ(mkdir(settings.c_str(), 0700), 0);
        EXPECT_EQ(mkdir(runtime.c_str(), 0700), 0);
        env = {"DISPLAY=" + screen_display().name(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime,
               "XDG_DATA_HOME=" + home.file("data"), "TARNELL_ROOT=" + root,
               // As the tests' own windows: the display has no session bus.
               "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus"};
        // The tests count lines in the log from start to end: at the
        // default 512 KiB the log moves to t2-ui.log.old part-way through
        // a burst, and the counts would go down.
        temp_dir::write(settings + "/t2-ui-override.cfg", "Adv.LogRotate 268435456\n");
    }
    // The program's log so far.
    std::string log() const
    {
        const std::string path = settings + "/t2-ui.log";
        return temp_dir::exists(path) ? temp_dir::read(path) : std::string();
    }
};

// A's user interface to be run as the program beside B's in the test, whose
// chat with A is open: the engine pair, the tray's host and A's folders.
struct program_beside_b {
    engine_pair pair;
    std::unique_ptr<stop_tray_host> stop_tray;
    std::unique_ptr<ui_program_home> home;
    std::unique_ptr<chat_side> b;
    CDialogChatPeer* to_a = nullptr;

    program_beside_b(const char* tag, const char* subnet)
        : pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options(tag, subnet))
    {
    }
    void start()
    {
        std::string error;
        ASSERT_TRUE(pair.start(error)) << error;
        ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
        stop_tray = std::make_unique<stop_tray_host>();
        home = std::make_unique<ui_program_home>(pair.a->root.path());
        b = std::make_unique<chat_side>(*pair.b);
        ASSERT_TRUE(b->ready_for(pair.id_a)) << pair.b->program->output();
        to_a = b->main->chats().open_peer(b->u.find_peer(pair.id_a), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_a));
    }
};

} // namespace

TEST(chat_engine, a_line_sent_from_one_chat_window_shows_in_the_peers_history_without_taking_its_focus)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options("uch", "10.219.0"));
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;

    {
        chat_side a(*pair.a), b(*pair.b);
        ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
        ASSERT_TRUE(b.ready_for(pair.id_a)) << pair.b->program->output();
        for (chat_side* s : {&a, &b}) {
            s->app.started = true;
            s->main->ShowAtStart();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(s->main.get()));
        }
        // B's chat windows show as messages come, instead of waiting in the
        // tray.
        b.cfg.chat_blink = 0;

        CDialogChatPeer* to_b = a.main->chats().open_peer(a.u.find_peer(pair.id_b), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_b));
        b.main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(b.main.get()));

        const QString text = QStringLiteral("hello B, from A's window");
        QTest::keyClicks(to_b->input(), text);
        QTest::keyClick(to_b->input(), Qt::Key_Return);
        // A's engine took it: the own line is in A's history.
        EXPECT_TRUE(QTest::qWaitFor([&] { return to_b->history()->toPlainText().contains(text); }, 20000));
        EXPECT_TRUE(to_b->input()->toPlainText().isEmpty());

        CDialogChatPeer* from_a = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            from_a = b.main->chats().find_peer(pair.id_a);
            return from_a && from_a->history()->toPlainText().contains(text);
        }, 30000)) << pair.b->program->output();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(from_a));
        // On a loaded machine the focus may move for a moment while the
        // window manager maps the new window (Qt takes it for the active one,
        // or the manager gives it to another window of the program) before
        // it comes back: what counts is where it stays, in both.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == b.main.get()
                    && x11_active_window() == xcb_window_t(b.main->winId());
            },
            5000))
            << "active: " << QApplication::activeWindow() << ", in X " << x11_active_window();
        EXPECT_EQ(b.sound->played, std::vector<std::string>{"event message-new-instant"});

        // The received line in B's peer colours: the header, which names A,
        // then the text.
        QTextDocument* doc = from_a->history()->document();
        const QString all = doc->toPlainText();
        const int at = all.lastIndexOf(text);
        const int line = all.lastIndexOf(u'\n', at) + 1;
        EXPECT_TRUE(all.mid(line, at - line).contains(QString::fromStdString(from_a->PeerMark() + "\t")))
            << all.mid(line, at - line).toStdString();
        EXPECT_EQ(color_at(doc, line), b.cfg.colors.log_peer1);
        EXPECT_EQ(color_at(doc, at), b.cfg.colors.log_peer2);

        // "Load chat history" from the history's menu: with chat logging
        // off (the engine's default) no history is kept, and the window
        // says where to turn it on.
        ASSERT_FALSE(a.cfg.chat_log);
        load_history(to_b);
        EXPECT_TRUE(QTest::qWaitFor([&] { return last_line(to_b) == lng_text(1, IDS_CHAT_E_NOT_KEPT, 0); }, 20000))
            << last_line(to_b);
        // A log that is there and does not read is a failure that says so.
        const std::string log = pair.a->cfg_dir + "/Chat Logs/peer-" + pair.id_b + ".log";
        std::filesystem::create_directories(log);
        load_history(to_b);
        EXPECT_TRUE(QTest::qWaitFor([&] { return last_line(to_b) == lng_text(1, IDS_CHAT_E_FAILED, 0); }, 20000))
            << last_line(to_b);
        EXPECT_TRUE(pair.a->program->wait_for("ses: chat log not readable: Is a directory\n"))
            << pair.a->program->output();
    }
    EXPECT_TRUE(pair.stop(error)) << error;
}

namespace {

// What the user does on the tests' display, through the X server.
std::string chat_xid(QWidget* w) { return std::to_string(w->winId()); }

// The window manager's close of the window once it is active, asked as a
// taskbar asks it: openbox's Alt+F4 now and then reached the window itself
// as plain keys under load.
bool chat_wm_close(QWidget* w)
{
    if (!screen_activate(w))
        return false;
    screen_wm_close(w);
    return true;
}

bool chat_key(QWidget* w, const char* key)
{
    return screen_xdotool({"windowactivate", "--sync", chat_xid(w), "key", "--clearmodifiers", key});
}

// Clicks the tray icon (`button` "1" left, "3" right, `times` clicks) until
// `done`: a tray host maps the icon a little after Qt learns its place,
// and a click that comes too early is lost.
bool chat_tray_click_until(main_tray& tray, const char* button, int times, const std::function<bool()>& done)
{
    for (int i = 0; i < 5; ++i) {
        // Off the centre, where Qt's balloon points its arrow.
        const QRect icon = tray.icon()->geometry();
        const QPoint c = icon.center() + QPoint(icon.width() / 4, icon.height() / 4);
        // Away first: a move with --sync to where the pointer is already
        // would wait for a motion that never comes.
        if (!screen_xdotool({"mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string(c.x()),
                             std::to_string(c.y()), "click", "--repeat", std::to_string(times), "--delay", "60",
                             button}))
            return false;
        if (QTest::qWaitFor(done, 2000))
            return true;
    }
    return false;
}

// The right click on the tray icon and a click on the menu's item of
// `command`; `item` gets the item's text as the menu showed it. The menu
// runs its own loop, so the item is clicked from a timer inside it.
bool chat_tray_choose(main_tray& tray, uint32_t command, std::string& item)
{
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (chosen || !menu || !menu->isVisible())
            return;
        QAction* a = cx_menu_find(menu, cx_menu_item::command(command));
        if (!a) {
            menu->close();
            return;
        }
        item = a->text().remove(u'&').toStdString();
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(a).center());
        chosen = screen_xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    });
    poll.start(20);
    return chat_tray_click_until(tray, "3", 1, [&] { return chosen && !QApplication::activePopupWidget(); });
}

// Qt's own balloon on an XEmbed tray, while it shows.
bool chat_balloon_shown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible())
            return true;
    return false;
}

QPoint chat_origin(QWidget* w)
{
    int x = -1, y = -1;
    EXPECT_TRUE(x11_window_origin(w, x, y));
    return {x, y};
}

std::string chat_xy(QPoint p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); }

} // namespace

// B's chat with A goes out of sight in each of the ways a user has, A
// writes, B's tray announces it, and "Show message" from the tray's menu
// brings the chat up with the line in it, on top of every other window and
// with the focus; the peer stays unread until then. Each round ends with
// the main window restored from the tray, at the very place it had.
TEST(chat_engine, a_message_to_a_chat_out_of_sight_is_in_it_when_show_message_brings_it_up)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options("uct", "10.219.1"));
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    stop_tray_host stop_tray;
    ASSERT_TRUE(x11_wait_tray_host(true));

    {
        chat_side a(*pair.a), b(*pair.b, true);
        ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
        ASSERT_TRUE(b.ready_for(pair.id_a)) << pair.b->program->output();
        // A's window where it saved its place; B's, as at a first start,
        // where the window manager puts it.
        a.sta.window_mode = WMODE_normal;
        a.sta.window_left = 40;
        a.sta.window_top = 120;
        a.sta.window_width = 320;
        a.sta.window_height = 480;
        b.main->tray().add();
        for (chat_side* s : {&a, &b}) {
            s->main->ShowAtStart();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(s->main.get()));
        }
        ASSERT_TRUE(x11_wm_handled(b.main.get()));
        const QPoint home = chat_origin(b.main.get());

        CDialogChatPeer* to_b = a.main->chats().open_peer(a.u.find_peer(pair.id_b), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_b));
        win32_peer* peer_a = b.u.find_peer(pair.id_a);
        main_tray& tray = b.main->tray();
        // B's chat with A as the main window holds it now: a window that
        // went may not be asked.
        auto chat_with_a = [&] { return b.main->chats().find_peer(pair.id_a); };

        enum class away { escape, closed, main_in_tray };
        const struct {
            const char* name;
            away how;
        } rounds[] = {
            {"chat hidden with Escape, then the main window into the tray", away::escape},
            {"chat closed by the window manager, then the main window into the tray", away::closed},
            {"main window already in the tray, which hides the chat", away::main_in_tray},
        };
        int n = 0;
        for (const auto& round : rounds) {
            SCOPED_TRACE(round.name);
            const QString text = QStringLiteral("round %1: are you there, B?").arg(++n);

            // B's chat with A is open in front.
            CDialogChatPeer* chat = b.main->chats().open_peer(peer_a, true);
            ASSERT_TRUE(QTest::qWaitForWindowActive(chat));
            switch (round.how) {
            case away::escape:
                ASSERT_TRUE(chat_key(chat, "Escape"));
                break;
            case away::closed:
                ASSERT_TRUE(chat_wm_close(chat));
                break;
            case away::main_in_tray:
                ASSERT_TRUE(chat_wm_close(b.main.get()));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !b.main->isVisible(); }));
                break;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !chat_with_a() || !chat_with_a()->isVisible(); }));

            // A writes; B's tray announces it and the peer is unread.
            QTest::keyClicks(to_b->input(), text);
            QTest::keyClick(to_b->input(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return to_b->history()->toPlainText().contains(text); }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer_a->unread && chat_balloon_shown(); }, 30000))
                << pair.b->program->output();

            if (round.how != away::main_in_tray) {
                ASSERT_TRUE(chat_wm_close(b.main.get()));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !b.main->isVisible(); }));
            }
            EXPECT_TRUE(peer_a->unread);

            std::string item;
            ASSERT_TRUE(chat_tray_choose(tray, ID_FOLD, item));
            EXPECT_EQ(item, "Show message");
            // The chat that shows is the one that took the message.
            const bool same = chat_with_a() == chat;
            EXPECT_TRUE(same);
            chat = chat_with_a();
            ASSERT_NE(chat, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(chat));
            EXPECT_TRUE(chat->history()->toPlainText().contains(text)) << chat->history()->toPlainText().toStdString();
            EXPECT_FALSE(peer_a->unread);
            EXPECT_TRUE(b.u.tray.empty());

            // On top, and the window manager gave it the focus; the main
            // window stays in the tray.
            EXPECT_TRUE(QTest::qWaitFor([&] { return x11_active_window() == xcb_window_t(chat->winId()); }))
                << x11_active_window() << " / " << chat->winId();
            EXPECT_TRUE(QTest::qWaitForWindowActive(chat));
            EXPECT_TRUE(x11_wm_handled(chat));
            EXPECT_TRUE(x11_stacked_above(chat, {a.main.get(), to_b, b.main.get()}));
            EXPECT_FALSE(b.main->isVisible());

            if (n == int(std::size(rounds))) {
                // The screen as the user sees it now, for a person to look
                // at: chat_show_message.png in the test's folder
                // (TARNELL_KEEP_SCREENSHOT=DIR puts it there instead).
                const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
                const char* keep = std::getenv("TARNELL_KEEP_SCREENSHOT");
                const std::string folder = keep ? keep : std::filesystem::current_path().string();
                EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/chat_show_message.png")));
            }

            // The main window comes back from the tray where it was.
            ASSERT_TRUE(chat_tray_click_until(tray, "1", 2, [&] { return b.main->isVisible(); }));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(b.main.get()));
            ASSERT_TRUE(x11_wm_handled(b.main.get()));
            EXPECT_EQ(chat_xy(chat_origin(b.main.get())), chat_xy(home));
            EXPECT_EQ(chat_xy(b.main->pos()), chat_xy(home));
        }
        b.main->chats().close_peer_chats();
    }
    EXPECT_TRUE(pair.stop(error)) << error;
}

namespace {

size_t unread_count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// xdotool on the tests' display: its output, or nullopt when it failed.
std::optional<std::string> unread_xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process p(argv, {"DISPLAY=" + screen_display().name()});
    if (child_process::exit_code(p.wait_exit(60000)) != 0)
        return std::nullopt;
    return p.output();
}

// The visible windows of a process, as they are now.
std::vector<std::string> unread_windows_of(pid_t pid)
{
    std::vector<std::string> ids;
    std::istringstream in(unread_xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}).value_or(""));
    for (std::string id; std::getline(in, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

// A window of icon size: the tray host's place for the program's icon.
bool unread_icon_sized(const std::string& id)
{
    const std::string shell = unread_xdotool({"getwindowgeometry", "--shell", id}).value_or("");
    const size_t w = shell.find("WIDTH="), h = shell.find("HEIGHT=");
    return w != std::string::npos && h != std::string::npos && std::stoi(shell.substr(w + 6)) <= 64 &&
           std::stoi(shell.substr(h + 7)) <= 64;
}

// Exit in the program's tray menu, chosen as its user chooses it: a right
// click on its icon in the tray host, then the item's letter (E&xit) once
// the menu shows. A click that came before the host had the icon is tried
// again. The program's wait status, or -1 when it did not end.
// `menu_shown` runs once, while the menu first shows, before the choice.
int unread_tray_exit(child_process& program, std::function<void()> menu_shown = {})
{
    for (int i = 0; i < 5; ++i) {
        std::string icon;
        (void)QTest::qWaitFor([&] {
            for (const std::string& id : unread_windows_of(program.pid()))
                if (unread_icon_sized(id))
                    icon = id;
            return !icon.empty();
        }, 20000);
        if (icon.empty())
            return -1;
        const std::vector<std::string> before = unread_windows_of(program.pid());
        if (!unread_xdotool({"mousemove", "--window", icon, "4", "4", "click", "3"}))
            continue;
        const bool menu = QTest::qWaitFor([&] {
            for (const std::string& id : unread_windows_of(program.pid()))
                if (std::find(before.begin(), before.end(), id) == before.end())
                    return true;
            return false;
        }, 5000);
        if (menu && menu_shown) {
            menu_shown();
            menu_shown = nullptr;
        }
        if (!menu || !unread_xdotool({"key", "x"}))
            continue;
        const int status = program.wait_exit(15000);
        if (status != -1)
            return status;
        // The menu had not taken the keyboard yet: close what is open.
        (void)unread_xdotool({"key", "Escape"});
    }
    return -1;
}

} // namespace

// A's chat with B is out of sight when B writes to it twice: A's user
// interface, the program as its user runs it, keeps both lines in its file
// of unread messages as its tray tells of them. It ends: by Exit in its
// tray menu, by SIGTERM as at the end of the desktop session, or killed
// the moment after. At its next start on the same settings folder the two
// come back as messages that the engine kept come back: B unread, one tray
// message, both lines in the hidden chat with B in the order they came,
// each once; shown, they leave the file. Before, only the windows held
// them, and they went with the program.
TEST(chat_engine, a_message_unseen_when_the_interface_ends_is_back_at_its_next_start)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    program_beside_b side("ucu", "10.219.2");
    ASSERT_NO_FATAL_FAILURE(side.start());
    engine_pair& pair = side.pair;
    std::string error;
    const std::string& settings = side.home->settings;
    const std::string& unread_path = side.home->unread_path;
    const std::vector<std::string>& env = side.home->env;
    auto a_log = [&] { return side.home->log(); };
    chat_side& b = *side.b;
    CDialogChatPeer* to_a = side.to_a;

    enum class end_by { tray_exit, sigterm, sigkill };
    const struct {
        const char* name;
        end_by how;
    } rounds[] = {
        {"Exit in the tray menu", end_by::tray_exit},
        {"SIGTERM", end_by::sigterm},
        {"SIGKILL", end_by::sigkill},
    };
    const std::string taken_line = "ipc: received im_message event, from '" + pair.id_b + "'\n";
    const std::string kept_line = "chat: 1 unread messages of [" + pair.id_b + "] kept\n";
    int n = 0;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        ++n;
        const std::string started = "sys: started, window mode";
        const size_t starts = unread_count_of(a_log(), started);
        const size_t kept = unread_count_of(a_log(), kept_line);
        const size_t taken = unread_count_of(a_log(), taken_line);
        child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), started) > starts; }, 60000))
            << a_log() << program.output();

        // B writes twice; A takes each line and keeps it on its disk as its
        // tray tells of it, the second after the first.
        const QString lines[] = {QStringLiteral("round %1: are you there, A?").arg(n),
                                 QStringLiteral("round %1: still there?").arg(n)};
        for (size_t i = 0; i < std::size(lines); i++) {
            QTest::keyClicks(to_a->input(), lines[i]);
            QTest::keyClick(to_a->input(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return to_a->history()->toPlainText().contains(lines[i]); }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), taken_line) == taken + i + 1; }, 30000))
                << a_log() << (program.drain(), program.output());
            EXPECT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), kept_line) == kept + i + 1; }, 20000))
                << a_log();
        }

        switch (round.how) {
        case end_by::tray_exit:
            EXPECT_EQ(child_process::exit_code(unread_tray_exit(program)), 0) << a_log();
            EXPECT_NE(a_log().find("ui: OnClose()\n"), std::string::npos);
            break;
        case end_by::sigterm:
            EXPECT_EQ(child_process::exit_code(program.terminate(30000)), 0) << a_log();
            break;
        case end_by::sigkill: {
            ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
            const int status = program.wait_exit(30000);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            break;
        }
        }
        // On the disk, owner-only, under A's account.
        {
            struct stat st {};
            EXPECT_EQ(stat(unread_path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            unread_chats file;
            file.load(unread_path);
            const std::vector<unread_chat> m = file.messages();
            EXPECT_EQ(m.size(), 2u);
            for (size_t i = 0; i < std::min(m.size(), std::size(lines)); i++) {
                EXPECT_EQ(m[i].account, pair.id_a);
                EXPECT_EQ(m[i].to_network, 0);
                EXPECT_EQ(m[i].target, pair.id_b);
                EXPECT_EQ(m[i].msg.text, lines[i].toStdString());
            }
        }

        // A's interface starts again on its settings folder.
        chat_side a(*pair.a, false, settings);
        ASSERT_TRUE(a.loaded);
        ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
        win32_peer* peer_b = a.u.find_peer(pair.id_b);
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer_b->unread; }, 20000));
        ASSERT_EQ(a.u.tray.size(), 1u);
        const tray_msg& waiting = a.u.tray.messages().front();
        EXPECT_EQ(waiting.type, TM_peer_chat);
        EXPECT_EQ(waiting.text1, pair.id_b);
        EXPECT_EQ(waiting.text3, lines[0].toStdString());
        CDialogChatPeer* chat = a.main->chats().find_peer(pair.id_b);
        ASSERT_NE(chat, nullptr);
        EXPECT_FALSE(chat->isVisible());
        const QString history = chat->history()->toPlainText();
        EXPECT_EQ(history.count(lines[0]), 1) << history.toStdString();
        EXPECT_EQ(history.count(lines[1]), 1) << history.toStdString();
        EXPECT_LT(history.indexOf(lines[0]), history.indexOf(lines[1])) << history.toStdString();

        // "Show message": seen, they leave the file.
        ASSERT_TRUE(a.main->tray().pop_message());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chat));
        EXPECT_FALSE(peer_b->unread);
        unread_chats file;
        file.load(unread_path);
        EXPECT_EQ(file.size(), 0u);
    }
    b.main->chats().close_peer_chats();
    EXPECT_TRUE(pair.stop(error)) << error;
}

namespace {

// The burst's lines: 1 KiB each, as the engine cuts a long text, each
// named by its number.
std::string burst_chunk(int i)
{
    char head[16];
    std::snprintf(head, sizeof head, "chunk %03d ", i);
    std::string chunk = head;
    chunk.resize(1024, char('a' + i % 26));
    return chunk;
}

// What the log says the interface kept of B's lines, over its writes.
size_t burst_kept(const std::string& log, const std::string& peer)
{
    const std::string tail = " unread messages of [" + peer + "] kept\n";
    size_t sum = 0;
    for (size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) {
        const size_t start = log.rfind("chat: ", at);
        if (start != std::string::npos)
            sum += std::stoul(log.substr(start + 6, at - start - 6));
    }
    return sum;
}

} // namespace

// A long text that B writes while A's chat with B is out of sight reaches
// A's interface, the program as its user runs it, as a burst of 300
// messages of 1 KiB (the engine's packets), which it keeps a turn of its
// event loop at a time as its tray tells of them. Killed the moment its
// log says the last one is kept, its next start on the same settings folder
// brings back every line into the hidden chat, each once and in order;
// shown, they leave the file, and no file in the folder holds their text.
// Before, each line rewrote the whole file with a flush on the GUI thread:
// the window froze for seconds, and a kill in that time lost what the
// interface had taken from the engine but not written yet.
TEST(chat_engine, a_burst_unseen_when_the_interface_is_killed_is_back_whole_at_its_next_start)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    program_beside_b side("ucb", "10.219.3");
    ASSERT_NO_FATAL_FAILURE(side.start());
    engine_pair& pair = side.pair;
    std::string error;
    const std::string& settings = side.home->settings;
    const std::string& unread_path = side.home->unread_path;
    const std::vector<std::string>& env = side.home->env;
    auto a_log = [&] { return side.home->log(); };
    chat_side& b = *side.b;
    CDialogChatPeer* to_a = side.to_a;

    child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a_log().find("sys: started, window mode") != std::string::npos; }, 60000))
        << a_log() << program.output();

    constexpr int lines = 300;
    std::string text;
    for (int i = 0; i < lines; i++)
        text += burst_chunk(i);
    to_a->input()->setPlainText(QString::fromStdString(text));
    QTest::keyClick(to_a->input(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return burst_kept(a_log(), pair.id_b) >= size_t(lines); }, 60000))
        << burst_kept(a_log(), pair.id_b) << "\n"
        << (program.drain(), program.output());
    ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
    const int status = program.wait_exit(30000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(burst_kept(a_log(), pair.id_b), size_t(lines));

    {
        unread_chats file;
        file.load(unread_path);
        const std::vector<unread_chat> m = file.messages();
        ASSERT_EQ(m.size(), size_t(lines));
        for (int i = 0; i < lines; i++) {
            EXPECT_EQ(m[i].account, pair.id_a);
            EXPECT_EQ(m[i].target, pair.id_b);
            EXPECT_EQ(m[i].msg.text, burst_chunk(i)) << i;
        }
    }

    // A's interface starts again on its settings folder.
    chat_side a(*pair.a, false, settings);
    ASSERT_TRUE(a.loaded);
    ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
    win32_peer* peer_b = a.u.find_peer(pair.id_b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer_b->unread; }, 20000));
    EXPECT_EQ(a.u.tray.size(), 1u);
    CDialogChatPeer* chat = a.main->chats().find_peer(pair.id_b);
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->isVisible());
    const QString history = chat->history()->toPlainText();
    int at = -1;
    for (int i = 0; i < lines; i++) {
        const QString chunk = QString::fromStdString(burst_chunk(i));
        EXPECT_EQ(history.count(chunk), 1) << i;
        const int next = history.indexOf(chunk);
        EXPECT_GT(next, at) << i;
        at = next;
    }

    // "Show message": seen, they leave the file, and no file in the folder
    // holds a line of them.
    ASSERT_TRUE(a.main->tray().pop_message());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(chat));
    EXPECT_FALSE(peer_b->unread);
    unread_chats file;
    file.load(unread_path);
    EXPECT_EQ(file.size(), 0u);
    for (const auto& e : std::filesystem::directory_iterator(settings)) {
        if (!e.is_regular_file())
            continue;
        EXPECT_EQ(temp_dir::read(e.path().string()).find("chunk "), std::string::npos) << e.path();
    }
    a.main->chats().close_peer_chats();
    b.main->chats().close_peer_chats();
    EXPECT_TRUE(pair.stop(error)) << error;
}

namespace {

// What B pastes: two texts of 1,000,000 bytes, which the engine hands over
// as lines of 1 KiB, each named by its text and its number ("<t1:0042> ").
constexpr size_t paste_size = 1000000;
constexpr size_t paste_line = 1024;

std::string paste_text(int t)
{
    std::string text;
    for (int i = 0; text.size() < paste_size; i++) {
        char head[24];
        std::snprintf(head, sizeof head, "<t%d:%04d> ", t, i);
        std::string line = head;
        line.resize(paste_line, char('a' + i % 26));
        text += line;
    }
    text.resize(paste_size);
    return text;
}

// The lines of both texts, in the order B wrote them.
std::vector<std::string> paste_lines()
{
    std::vector<std::string> out;
    for (int t = 0; t < 2; t++) {
        const std::string text = paste_text(t);
        for (size_t at = 0; at < text.size(); at += paste_line)
            out.push_back(text.substr(at, paste_line));
    }
    return out;
}

// The texts of B's chat with `peer` that A's engine hands to its user
// interfaces, joined in the order they come, until `size` bytes came.
std::string chat_received(engine_box& a, const std::string& peer, size_t size, int seconds)
{
    std::string got;
    (void)a.wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_ev_im_message || !p.take(16) || msg_get_string(p) != peer || msg_get_u8(p) != 0)
            return false;
        im_record r;
        im_record_read(p, r);
        got += r.text;
        return got.size() >= size;
    }, seconds);
    return got;
}

// A text of `size` bytes whose every part says where it stands: pieces out
// of order, missing or twice do not read as it.
std::string numbered_text(size_t size)
{
    std::string t;
    for (int i = 0; t.size() < size; ++i)
        t += std::to_string(i) + (i % 16 == 15 ? '\n' : ' ');
    t.resize(size);
    return t;
}

} // namespace

// B pastes 2 MB into its chat with A, as two texts of 1,000,000 bytes,
// while A's chat with B is out of sight. A's engine keeps the 1,954 lines
// until A's interface, the program as its user runs it, says it has kept
// them; the program is killed twenty times at random moments as they come
// (after a random number of lines shown, each start), and started again on
// the same settings folder. After every kill its file of unread messages
// holds lines once and in order, from the first on; at the end it holds
// every line, once and in order.
// Before, a kill lost what the interface had read off its socket and not
// yet kept (1,308 lines once), and nothing said so.
TEST(chat_engine, a_paste_of_2_mb_comes_back_once_and_in_order_through_twenty_kills)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    program_beside_b side("ucp", "10.219.4");
    ASSERT_NO_FATAL_FAILURE(side.start());
    engine_pair& pair = side.pair;
    std::string error;
    const std::string& settings = side.home->settings;
    const std::vector<std::string>& env = side.home->env;
    auto a_log = [&] { return side.home->log(); };
    const std::vector<std::string> lines = paste_lines();
    ASSERT_EQ(lines.size(), 1954u);
    const std::string shown_line = "ipc: received im_message event, from '" + pair.id_b + "'\n";
    const std::string started = "sys: started, window mode";
    const unsigned seed = unsigned(std::random_device{}());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    // The lines in the file, once each and in order from the first.
    auto file_in_order = [&](size_t& count) {
        unread_chats file;
        file.load(side.home->unread_path);
        const std::vector<unread_chat> m = file.messages();
        count = m.size();
        if (m.size() > lines.size())
            return ::testing::AssertionFailure() << m.size() << " lines in the file";
        for (size_t i = 0; i < m.size(); i++)
            if (m[i].target != pair.id_b || m[i].msg.text != lines[i])
                return ::testing::AssertionFailure() << "line " << i << " is " << m[i].msg.text.substr(0, 10);
        return ::testing::AssertionSuccess();
    };

    size_t in_file = 0;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        const size_t starts = unread_count_of(a_log(), started);
        const size_t shown = unread_count_of(a_log(), shown_line);
        child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), started) > starts; }, 60000))
            << a_log() << program.output();
        if (round == 0) {
            // Both texts at once, as a paste: A's engine gets them as one
            // burst, each answered once it has kept it.
            EXPECT_EQ(pair.b->chat_results(pair.id_a, {paste_text(0), paste_text(1)}),
                      (std::vector<uint8_t>{IPCR_ok, IPCR_ok}))
                << pair.b->program->output();
        }
        // A random moment: after 1 to 150 more lines shown, or once none
        // has come for a while (the rest may be in the file already).
        const size_t more = std::uniform_int_distribution<size_t>(1, 150)(random);
        size_t last = shown;
        auto quiet_since = std::chrono::steady_clock::now();
        (void)QTest::qWaitFor([&] {
            const size_t now = unread_count_of(a_log(), shown_line);
            if (now != last) {
                last = now;
                quiet_since = std::chrono::steady_clock::now();
            }
            return now >= shown + more || std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(2);
        }, 60000);
        ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
        const int status = program.wait_exit(30000);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        size_t count = 0;
        ASSERT_TRUE(file_in_order(count));
        EXPECT_GE(count, in_file) << "lines went from the file";
        in_file = count;
    }

    // A's interface starts again on its settings folder and runs: every
    // line is in its file, once and in order, whether it came from the file
    // or from the engine; it ends as at the end of the desktop session.
    const size_t starts = unread_count_of(a_log(), started);
    child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), started) > starts; }, 60000))
        << a_log() << program.output();
    size_t count = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return file_in_order(count) && count == lines.size(); }, 60000))
        << count << " lines in the file, " << file_in_order(count).message();
    EXPECT_EQ(child_process::exit_code(program.terminate(30000)), 0) << a_log();
    EXPECT_TRUE(file_in_order(count));
    EXPECT_EQ(count, lines.size());
    side.b->main->chats().close_peer_chats();
    EXPECT_TRUE(pair.stop(error)) << error;
}

namespace {

// The program of `pid` is stopped, as a kill would leave it.
bool program_stopped(pid_t pid)
{
    return QTest::qWaitFor([&] {
        const std::string stat = temp_dir::read("/proc/" + std::to_string(pid) + "/stat");
        const size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }, 10000);
}

} // namespace

// A's interface, the program, has kept B's first text of 1,000,000 bytes
// (977 lines) in its file of unread messages and sent the engine its
// receipt; it is stopped while B writes the second, and killed. Its next
// start meets the 977 lines of the second text in the engine: the first
// ones come in the same read as the engine's sync answer, before the link
// is ready, and the rest stream in behind. The program is stopped at every
// write of the file, which holds the lines once and in order from the
// first each time, and killed at the first write that takes lines of the
// second text; its next start keeps every line, in order. Before, the
// lines that came with the answer were kept only at their dispatch, after
// the next turn had written the later ones: a kill at that write left the
// file without the second text's first lines, every time.
TEST(chat_engine, a_start_that_meets_lines_behind_the_sync_answer_keeps_them_first_at_its_first_write)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    program_beside_b side("ucf", "10.219.6");
    ASSERT_NO_FATAL_FAILURE(side.start());
    engine_pair& pair = side.pair;
    std::string error;
    const std::string& settings = side.home->settings;
    const std::string& unread_path = side.home->unread_path;
    const std::vector<std::string>& env = side.home->env;
    auto a_log = [&] { return side.home->log(); };
    const std::vector<std::string> lines = paste_lines();
    const size_t first_text = lines.size() / 2;
    const std::string started = "sys: started, window mode";

    // The lines in the file, once each and in order from the first; their
    // count, and the file's mark.
    size_t count = 0;
    uint64_t mark = 0, last_seq = 0;
    auto file_in_order = [&]() -> ::testing::AssertionResult {
        unread_chats file;
        file.load(unread_path);
        const std::vector<unread_chat> m = file.messages();
        count = m.size();
        mark = file.mark().second;
        last_seq = m.empty() ? 0 : m.back().seq;
        for (size_t i = 0; i < m.size(); i++)
            if (i >= lines.size() || m[i].target != pair.id_b || m[i].msg.text != lines[i])
                return ::testing::AssertionFailure() << m.size() << " lines in the file, line " << i << " is "
                                                     << m[i].msg.text.substr(0, 10);
        return ::testing::AssertionSuccess();
    };

    {
        child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a_log().find(started) != std::string::npos; }, 60000))
            << a_log() << program.output();
        EXPECT_EQ(pair.b->chat_results(pair.id_a, {paste_text(0)}), std::vector<uint8_t>{IPCR_ok});
        // Kept, and the mark that goes before the receipt covers every line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return file_in_order() && count == first_text && mark == last_seq; },
                                    60000))
            << count << " lines, mark " << mark;
        ASSERT_EQ(kill(program.pid(), SIGSTOP), 0);
        EXPECT_EQ(pair.b->chat_results(pair.id_a, {paste_text(1)}), std::vector<uint8_t>{IPCR_ok});
        ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
        const int status = program.wait_exit(30000);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    // Every write of the file (an append, or a new file renamed over it).
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, settings.c_str(), IN_MODIFY | IN_MOVED_TO), 0);
    auto written = [&] {
        alignas(inotify_event) char buf[4096];
        bool hit = false;
        for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
            for (char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                hit = hit || (e->len != 0 && std::string(e->name) == "t2-ui-unread.ini");
                at += sizeof(inotify_event) + e->len;
            }
        return hit;
    };
    {
        child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
        bool killed = false;
        for (int writes = 0; !killed && writes < 1000; writes++) {
            SCOPED_TRACE("write " + std::to_string(writes + 1));
            pollfd p{watch, POLLIN, 0};
            ASSERT_TRUE(QTest::qWaitFor([&] { return poll(&p, 1, 0) == 1; }, 60000)) << a_log();
            ASSERT_EQ(kill(program.pid(), SIGSTOP), 0);
            ASSERT_TRUE(program_stopped(program.pid()));
            if (!written()) {
                ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
                continue;
            }
            ASSERT_TRUE(file_in_order());
            killed = count > first_text;
            ASSERT_EQ(kill(program.pid(), killed ? SIGKILL : SIGCONT), 0);
        }
        EXPECT_TRUE(killed);
        const int status = program.wait_exit(30000);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    close(watch);

    // The next start keeps the rest behind them; it ends as at the end of
    // the desktop session.
    const size_t starts = unread_count_of(a_log(), started);
    child_process program({test_paths::tarnell_2_ui, "-c", settings, "--no-splash"}, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(a_log(), started) > starts; }, 60000))
        << a_log() << program.output();
    EXPECT_TRUE(QTest::qWaitFor([&] { return file_in_order() && count == lines.size(); }, 60000))
        << count << " lines in the file, " << file_in_order().message();
    EXPECT_EQ(child_process::exit_code(program.terminate(30000)), 0) << a_log();
    EXPECT_TRUE(file_in_order());
    EXPECT_EQ(count, lines.size());
    side.b->main->chats().close_peer_chats();
    EXPECT_TRUE(pair.stop(error)) << error;
}

// B pastes 2 MiB into its chat with A and presses Enter: the window says in
// words that a chat message holds at most 1,000,000 bytes and that this one
// has 2,097,152, and the input keeps the text; B's link stays up. A text of
// the bound itself goes, and A's engine hands it on whole and in order (in
// the pieces the tunnel carries). Before, the request was a frame over the
// link's limit: B's engine ended the link, and the text was lost.
TEST(chat_engine, a_text_over_the_chat_bound_is_refused_in_words_and_kept_and_one_at_the_bound_arrives_whole)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options("ult", "10.219.4"));
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    {
        chat_side b(*pair.b);
        ASSERT_TRUE(b.ready_for(pair.id_a)) << pair.b->program->output();
        CDialogChatPeer* to_a = b.main->chats().open_peer(b.u.find_peer(pair.id_a), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_a));

        // In lines, as text is pasted: one paragraph of two million letters
        // takes the text box minutes to lay out.
        const QString pasted = (QString(1023, u'x') + u'\n').repeated(2048);
        to_a->input()->setPlainText(pasted);
        QTest::keyClick(to_a->input(), Qt::Key_Return);
        const std::string said = to_a->balloon().shown_text().toStdString();
        EXPECT_NE(said.find("at most 1,000,000 bytes"), std::string::npos) << said;
        EXPECT_NE(said.find("2,097,152"), std::string::npos) << said;
        EXPECT_EQ(to_a->input()->toPlainText().size(), pasted.size());
        EXPECT_FALSE(to_a->sending());
        EXPECT_FALSE(to_a->input()->isReadOnly());

        const std::string whole = numbered_text(chat_text_max);
        to_a->input()->setPlainText(QString::fromStdString(whole));
        QTest::keyClick(to_a->input(), Qt::Key_Return);
        EXPECT_EQ(chat_received(*pair.a, pair.id_b, whole.size(), 60), whole);
        EXPECT_TRUE(QTest::qWaitFor([&] { return to_a->input()->document()->isEmpty(); }, 20000));
        EXPECT_EQ(b.link.state, IPCS_ready);
        b.main->chats().close_peer_chats();
    }
    EXPECT_TRUE(pair.stop(error)) << error;
}

// A's user interface, the program as its user runs it, is stopped while B
// writes 20 texts of 1,000,000 bytes to it (past the 8 MiB at which the
// engine let an interface go, and five receipt windows), then goes on
// while B writes 4 more. The engine never ends its link: the interface
// never connects again. Its file of unread messages takes the lines, once
// and in order, up to the chat's share of its 16 MiB (half of it, while no
// other chat holds any); the chat says that the rest wait in the engine,
// and they do: the lines in the file and those the
// engine keeps when the interface ends are every line. Before, an
// interface that met such a backlog was let go at the next line, again
// and again; each let-go lost the lines in its pipe, and an orderly end
// drew the whole backlog out of the engine and dropped what the file could
// not hold, without a word.
//
// The texts go over the direct tunnel, which the test server pairs only
// when told: through the server they would take minutes.
TEST(chat_engine, an_interface_that_meets_a_backlog_while_texts_still_come_keeps_its_link_and_every_line)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options("urn", "10.219.5"));
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.b->program->output();
    // The test's own client of A's engine ends: linked while the lines
    // come, it would be one more interface that must keep every one.
    pair.a->ui.close();
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    stop_tray_host stop_tray;
    ui_program_home home(pair.a->root.path());
    child_process program({test_paths::tarnell_2_ui, "-c", home.settings, "--no-splash"}, home.env);
    const std::string synced = "ipc: received sync,";
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.log().find("sys: started, window mode") != std::string::npos; },
                                60000))
        << home.log() << program.output();

    // A's engine logs each line it takes from B; each text ends in a line
    // of 576 bytes.
    const std::string last_line = "ses: (rddp, chat_message, 576 bytes)";
    auto texts_taken = [&] {
        pair.a->program->drain();
        return unread_count_of(pair.a->program->output(), last_line);
    };
    std::string all;
    // One text at a time: the tunnel takes at most 4 MiB not yet
    // acknowledged, and a text it refuses is not sent.
    auto write = [&](int i) {
        std::string text = numbered_text(chat_text_max);
        const std::string mark = "text " + std::to_string(i) + " of 24 ";
        text.replace(0, mark.size(), mark);
        all += text;
        ASSERT_TRUE(pair.b->chat(pair.id_a, text)) << (pair.b->program->drain(), pair.b->program->output());
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts_taken() == size_t(i) + 1; }, 60000))
            << pair.a->program->output();
    };
    ASSERT_EQ(kill(program.pid(), SIGSTOP), 0);
    for (int i = 0; i < 20; ++i)
        ASSERT_NO_FATAL_FAILURE(write(i));
    ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
    for (int i = 20; i < 24; ++i)
        ASSERT_NO_FATAL_FAILURE(write(i));
    const size_t lines = 24 * ((chat_text_max + 1023) / 1024);

    // The file fills with the first lines, once and in order, and the
    // interface says that the rest wait in the engine.
    size_t kept_lines = 0;
    auto in_file = [&] {
        unread_chats file;
        file.load(home.unread_path);
        std::string joined;
        kept_lines = file.size();
        for (const unread_chat& c : file.messages())
            joined += c.msg.text;
        return joined;
    };
    const std::string waits = "not kept: the chat holds";
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.log().find(waits) != std::string::npos; }, 120000));
    const std::string file_text = in_file();
    EXPECT_GT(file_text.size(), size_t(7) << 20);
    EXPECT_TRUE(file_text == all.substr(0, file_text.size())) << file_text.size() << " bytes in the file";
    const std::string log = home.log();
    EXPECT_EQ(unread_count_of(log, synced), 1u) << log;
    EXPECT_EQ(log.find("connected to the engine again"), std::string::npos) << log;
    EXPECT_EQ(log.find("ended the link"), std::string::npos) << log;
    pair.a->program->drain();
    EXPECT_EQ(pair.a->program->output().find("closing it"), std::string::npos);

    // It ends: what it did not keep stays in the engine, and the two hold
    // every line.
    const size_t before = pair.a->program->output().size();
    EXPECT_EQ(child_process::exit_code(program.terminate(30000)), 0) << home.log();
    const std::string stays = " lines without one stay for the next user interface";
    ASSERT_TRUE(pair.a->program->wait_for(stays, 20000, before)) << pair.a->program->output().substr(before);
    const std::string ended = pair.a->program->output().substr(before);
    const size_t at = ended.rfind("; the ", ended.find(stays));
    ASSERT_NE(at, std::string::npos) << ended;
    const size_t in_engine = std::stoul(ended.substr(at + 6));
    // The engine keeps the last lines, those without a receipt (some of
    // them in the file too, kept there as they came and not yet shown):
    // between the two, none is missing.
    const std::string after = in_file();
    EXPECT_TRUE(after == all.substr(0, after.size())) << after.size() << " bytes in the file";
    EXPECT_GE(kept_lines + in_engine, lines) << kept_lines << " in the file, " << in_engine << " in the engine";
    EXPECT_LT(in_engine, lines);
    EXPECT_TRUE(pair.stop(error)) << error;
}

// B floods A's chat with it, which A's user interface (the program as its
// user runs it) keeps hidden: 18 texts of 1,000,000 bytes, more than the
// whole file of unread messages holds. Once that chat holds its share of
// the file its lines wait in the engine, and then the network's texts that
// B writes still reach the interface: they are in the file (the network's
// chat is hidden too), each once, while the flooding chat's first lines
// stay there in order; the interface's log says that the peer's chat holds
// its share. Killed and started again, it goes on so, and the network's
// texts that come then are kept too, each once. When it ends, the engine
// keeps only lines that it did not keep: between the two, every line of
// the flood. Before, the first line
// the file refused stopped every later line of every chat in the engine:
// the network's texts, answered sent, never reached the interface.
TEST(chat_engine, a_peer_that_floods_a_hidden_chat_leaves_the_networks_texts_coming)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, chat_pair_options("ush", "10.219.6"));
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    // Network chat goes only over a link: the direct tunnel, which the
    // test server pairs when told.
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.b->program->output();
    // The test's own client of A's engine ends: linked while the lines
    // come, it would be one more interface that must keep every one.
    pair.a->ui.close();
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    stop_tray_host stop_tray;
    ui_program_home home(pair.a->root.path());
    child_process program({test_paths::tarnell_2_ui, "-c", home.settings, "--no-splash"}, home.env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.log().find("ipc: received sync,") != std::string::npos; }, 60000))
        << home.log() << program.output();

    const std::string last_line = "ses: (rddp, chat_message, 576 bytes)";
    auto texts_taken = [&] {
        pair.a->program->drain();
        return unread_count_of(pair.a->program->output(), last_line);
    };
    constexpr int flood_texts = 18;
    std::string all;
    for (int i = 0; i < flood_texts; ++i) {
        std::string text = numbered_text(chat_text_max);
        const std::string mark = "text " + std::to_string(i) + " of 18 ";
        text.replace(0, mark.size(), mark);
        all += text;
        ASSERT_TRUE(pair.b->chat(pair.id_a, text)) << (pair.b->program->drain(), pair.b->program->output());
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts_taken() == size_t(i) + 1; }, 60000))
            << pair.a->program->output();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.log().find("not kept: the chat holds") != std::string::npos; },
                                60000))
        << home.log().substr(home.log().size() > 4000 ? home.log().size() - 4000 : 0);

    const std::string net = "900-000-001";
    std::vector<std::string> said;
    for (int i = 0; i < 5; ++i)
        said.push_back("to the network, line " + std::to_string(i));
    EXPECT_EQ(pair.b->chat_results(net, said, 60, true), std::vector<uint8_t>(said.size(), IPCR_ok));

    // The file: the network's lines, and the flood's first ones in order.
    std::string flood_kept;
    size_t flood_lines = 0;
    std::vector<std::string> network_kept;
    auto read_file = [&] {
        unread_chats file;
        file.load(home.unread_path);
        flood_kept.clear();
        network_kept.clear();
        flood_lines = 0;
        for (const unread_chat& c : file.messages()) {
            if (c.to_network) {
                network_kept.push_back(c.msg.text);
            } else {
                flood_kept += c.msg.text;
                ++flood_lines;
            }
        }
        return network_kept;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return read_file() == said; }, 60000))
        << network_kept.size() << " of the network's lines in the file";
    EXPECT_GT(flood_kept.size(), size_t(7) << 20);
    EXPECT_TRUE(flood_kept == all.substr(0, flood_kept.size())) << flood_kept.size() << " bytes in the file";
    const size_t flood_lines_kept = flood_lines;

    // Killed and started again: the engine sends what it holds again, the
    // flood's lines that waited, which wait again, and the network's texts
    // still come, each once.
    ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
    (void)program.wait_exit(30000);
    const size_t starts = unread_count_of(home.log(), "ipc: received sync,");
    child_process again({test_paths::tarnell_2_ui, "-c", home.settings, "--no-splash"}, home.env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread_count_of(home.log(), "ipc: received sync,") > starts; }, 60000))
        << home.log() << again.output();
    const std::vector<std::string> later = {"to the network, after the kill 0", "to the network, after the kill 1"};
    EXPECT_EQ(pair.b->chat_results(net, later, 60, true), std::vector<uint8_t>(later.size(), IPCR_ok));
    said.insert(said.end(), later.begin(), later.end());
    EXPECT_TRUE(QTest::qWaitFor([&] { return read_file() == said; }, 60000))
        << network_kept.size() << " of the network's lines in the file";
    EXPECT_EQ(flood_lines, flood_lines_kept);
    EXPECT_TRUE(flood_kept == all.substr(0, flood_kept.size())) << flood_kept.size() << " bytes in the file";

    // It ends: the engine keeps what it did not keep, the flood's last
    // lines, and the two hold every line.
    const size_t before = pair.a->program->output().size();
    EXPECT_EQ(child_process::exit_code(again.terminate(30000)), 0) << home.log();
    const std::string stays = " lines without one stay for the next user interface";
    ASSERT_TRUE(pair.a->program->wait_for(stays, 20000, before)) << pair.a->program->output().substr(before);
    const std::string ended = pair.a->program->output().substr(before);
    const size_t at = ended.rfind("; the ", ended.find(stays));
    ASSERT_NE(at, std::string::npos) << ended;
    const size_t in_engine = std::stoul(ended.substr(at + 6));
    read_file();
    EXPECT_EQ(network_kept, said);
    const size_t lines = flood_texts * ((chat_text_max + 1023) / 1024);
    EXPECT_GE(flood_lines + in_engine, lines) << flood_lines << " in the file, " << in_engine << " in the engine";
    EXPECT_LT(in_engine, lines);
    EXPECT_TRUE(pair.stop(error)) << error;
}
