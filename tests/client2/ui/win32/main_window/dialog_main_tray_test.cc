// The main window's status line, pages, presence lines and tray icon: its
// tip, blink, balloon, clicks, menu and the messages it pops, with a
// recording tray icon.

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "support/box_watcher.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/recording_tray_icon.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

tray_msg message(uint32_t type, const std::string& text2 = "", uint8_t flag = 0)
{
    tray_msg m;
    tray_msg_init(m);
    m.type = type;
    m.text2 = text2;
    m.flag = flag;
    return m;
}

struct main_tray : ::testing::Test, main_window_fixture {
    recording_tray_icon* icon = nullptr;

    main_tray()
    {
        auto t = std::make_unique<recording_tray_icon>();
        icon = t.get();
        main.tray().set_icon(std::move(t));
        f.u.tray.notify_start();
    }

    // Text, checked and default state of every item, in order.
    static std::string dump(QMenu* m)
    {
        std::string out;
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) {
                out += "-\n";
                continue;
            }
            out += a->text().toStdString();
            if (!a->isEnabled())
                out += " (grey)";
            if (m->defaultAction() == a)
                out += " (default)";
            if (a->isChecked())
                out += " (checked)";
            out += "\n";
        }
        return out;
    }
};

TEST_F(main_tray, status_line_acceptance)
{
    f.sta.state = STATE_online;
    f.sta.nickname = "kim";
    f.sta.step_done = false;
    f.cfg.presence = true;
    f.cfg.core_status = "%busy";
    main.status().update();
    EXPECT_EQ(main.status_label()->text(), "kim -- busy");
    EXPECT_FALSE(main.status_label()->own_font().value_or(QFont()).bold());
    f.sta.step_done = true;
    main.status().update();
    EXPECT_TRUE(main.status_label()->own_font().value_or(QFont()).bold());

    // A custom status is cut only by the line's width, not after a dozen
    // characters.
    f.cfg.core_status = "Working from home";
    main.status().update();
    EXPECT_EQ(main.status_label()->text(), "kim -- Working from home");

    // A nickname cannot break the line.
    f.sta.nickname = "kim\r\nroot";
    f.cfg.core_status = "";
    main.status().update();
    EXPECT_EQ(main.status_label()->text(), "kim  root");
    f.sta.nickname = "kim";

    // Every state of the engine has its words; stopped by an error, the
    // line says why, as the self-diagnosis does.
    f.sta.step_done = false;
    const struct {
        uint32_t state;
        const char* line;
    } states[] = {
        {1, "not connected -- Server connection closed, type: OS error (Connection refused)"},
        {2, "offline"},
        {3, "waiting to reconnect..."},
        {4, "checking network..."},
        {5, "waiting for network..."},
        {6, "reconnecting..."},
        {9, "connecting..."},
    };
    f.sta.error = 3;
    f.sta.error_source = 10;
    f.sta.source_detail = 111;
    for (const auto& c : states) {
        f.sta.state = c.state;
        main.status().update();
        EXPECT_EQ(main.status_label()->text().toStdString(), c.line) << c.state;
        EXPECT_EQ(main.status_label()->toolTip().toStdString(), c.line) << c.state;
        main.tray().update_tip();
        EXPECT_EQ(main.tray().tip(), std::string("Tarnell -- ") + c.line);
    }

    f.sta.update_state = 3;
    f.sta.state = 9;
    std::string out;
    main.status().update(&out);
    EXPECT_EQ(out, "updating...");
    EXPECT_EQ(main.status_label()->text(), "updating...");
    EXPECT_FALSE(main.status_label()->own_font().value_or(QFont()).bold());
}

TEST_F(main_tray, status_commands_send_the_status_and_refresh_the_line)
{
    f.sta.state = STATE_online;
    f.sta.nickname = "kim";
    f.cfg.presence = true;
    f.cfg.auto_away = true;
    EXPECT_TRUE(main.status().on_command(ID_STATUS_AWAY));
    EXPECT_EQ(f.cfg.core_status, "%away");
    EXPECT_FALSE(f.cfg.auto_away);
    EXPECT_EQ(main.status_label()->text(), "kim -- away");
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_set_config}));

    // The custom status: the dialog shows the last one and stores the new.
    f.cfg.custom_status = "lunch";
    dialogs.answers["custom status"] = dlg_ok;
    dialogs.typed_status = "meeting";
    EXPECT_TRUE(main.status().on_command(ID_STATUS_CUSTOM));
    EXPECT_EQ(dialogs.calls.back(), "custom status lunch lock 0");
    EXPECT_EQ(f.cfg.custom_status, "meeting");
    EXPECT_EQ(f.cfg.core_status, "meeting");

    // Cancelled, or offline: nothing changes and nothing is sent.
    dialogs.answers["custom status"] = dlg_cancel;
    main.status().on_command(ID_STATUS_CUSTOM);
    f.sta.state = 2;
    main.status().on_command(ID_STATUS_CUSTOM);
    EXPECT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(f.cfg.core_status, "meeting");
    EXPECT_EQ(sent_types().size(), 2u);
    EXPECT_FALSE(main.status().on_command(ID_ABOUT));
}

TEST_F(main_tray, pages_by_state_account_and_networks)
{
    // First start: offline, no address, nothing saved.
    main.UpdatePage();
    EXPECT_EQ(main.panel_mode, uint32_t(PANEL_first_start));
    EXPECT_TRUE(main.tree()->isHidden());

    f.sta.state = STATE_online;
    f.sta.bits2 = 0x100;
    f.sta.email = "kim\n@example.org";
    main.UpdatePage();
    EXPECT_EQ(main.panel_mode, uint32_t(PANEL_attach_pending));
    // The account's address from the engine cannot break the panel's text.
    EXPECT_EQ(main.panel_text(4).text.toStdString(), "Client attach request to kim @example.org is pending.");
    EXPECT_FALSE(main.panel_button(IDC_CANCEL_REQUEST)->isHidden());
    EXPECT_TRUE(main.panel_button(IDC_CREATE_NET_BUTTON)->isHidden());

    f.sta.bits2 = 0;
    main.UpdatePage();
    EXPECT_EQ(main.panel_mode, uint32_t(PANEL_no_network));
    EXPECT_TRUE(main.panel_button(IDC_CANCEL_REQUEST)->isHidden());
    EXPECT_FALSE(main.panel_button(IDC_JOIN_NET_BUTTON)->isHidden());

    // Offline after having been online the engine lists no network: the
    // panel says so and points at the power button instead of an empty
    // tree; stopped by an error, the same.
    f.sta.vip4_addr = 0x0A000001;
    for (uint32_t state : {2u, 1u}) {
        f.sta.state = state;
        main.UpdatePage();
        EXPECT_EQ(main.panel_mode, uint32_t(PANEL_offline)) << state;
        EXPECT_TRUE(main.tree()->isHidden());
        EXPECT_EQ(main.panel_text(1).text.toStdString(), "You are offline.");
        EXPECT_EQ(main.panel_text(2).text.toStdString(), "Click the power button to go online.");
    }
    // A first start that failed keeps the first start's texts.
    f.sta.vip4_addr = 0;
    f.sta.intro_page = PANEL_first_start;
    main.UpdatePage();
    EXPECT_EQ(main.panel_mode, uint32_t(PANEL_first_start));
    EXPECT_EQ(main.panel_text(1).text.toStdString(), "Thank you for installing Tarnell.");
    EXPECT_TRUE(main.tree()->isHidden());
    f.sta.state = STATE_online;

    // The first network, through the model's event, moves to the tree.
    f.sta.vip4_addr = 0x0A000001;
    f.add_network("N1");
    main.on_set_network(f.u.find_network("N1"), true);
    EXPECT_EQ(main.panel_mode, 13u);
    EXPECT_EQ(f.sta.intro_page, 13u);
    EXPECT_FALSE(main.tree()->isHidden());
    EXPECT_TRUE(main.panel_button(IDC_CREATE_NET_BUTTON)->isHidden());
}

TEST_F(main_tray, presence_lines_under_members)
{
    f.cfg.presence = true;
    f.cfg.status_peer = true;
    win32_network* n = f.add_network("N1");
    win32_peer* p = f.add_peer("P1", "kim");
    win32_member* m = f.add_member(n, p);
    tree_item net = main.tree()->InsertItem("N1", n, 20);
    m->item = main.tree()->InsertItem("kim", m, 20, net);
    p->state = 2;
    p->status = "%busy";
    main.UpdatePeerItems(p);
    tree_item sub = main.tree()->GetChildItem(static_cast<tree_item>(m->item));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(main.tree()->GetItemText(sub), "busy");
    EXPECT_TRUE(main.tree()->IsExpanded(static_cast<tree_item>(m->item)));

    p->status = "lunch";
    main.UpdatePeerItems(p);
    EXPECT_EQ(main.tree()->GetItemText(main.tree()->GetChildItem(static_cast<tree_item>(m->item))), "lunch");

    // A peer in state 3 shows none, busy or not.
    p->state = 3;
    main.UpdatePeerItems(p);
    EXPECT_EQ(main.tree()->GetChildItem(static_cast<tree_item>(m->item)), nullptr);
}

TEST_F(main_tray, tip_follows_state_and_queue_once_added)
{
    f.sta.state = 9;
    main.tray().update_tip();
    EXPECT_EQ(main.tray().tip(), "Tarnell -- connecting...");
    // Nothing reaches the tray before the icon is added.
    EXPECT_TRUE(icon->calls.empty());
    main.tray().add();
    EXPECT_EQ(icon->take(), (std::vector<std::string>{"add Tarnell -- connecting..."}));

    f.add_network("N1");
    f.u.tray.push(message(TM_network_chat, "N1"));
    EXPECT_EQ(main.tray().tip(), "Network message from 'N1'");
    EXPECT_TRUE(main.TimerRunning(TIMER_tray_blink));
    EXPECT_EQ(icon->take(), (std::vector<std::string>{"modify Network message from 'N1'",
                                                      "balloon Tarnell|Network message from 'N1'|30000"}));

    // A network with a name goes by it, as in the tree; a name cannot
    // break the tip's line.
    f.u.tray.remove(message(TM_network_chat, "N1"));
    icon->take();
    f.add_network("900-000-002")->name = "Lab\nnotes";
    f.u.tray.push(message(TM_network_chat, "900-000-002"));
    EXPECT_EQ(main.tray().tip(), "Network message from 'Lab notes'");
    EXPECT_EQ(icon->take(), (std::vector<std::string>{"modify Network message from 'Lab notes'",
                                                      "balloon Tarnell|Network message from 'Lab notes'|30000"}));
    f.u.tray.remove(message(TM_network_chat, "900-000-002"));
    f.u.tray.push(message(TM_network_chat, "N1"));
    icon->take();

    // A message about a network the model does not hold changes nothing.
    f.u.tray.remove(message(TM_network_chat, "N1"));
    main.tray().update_tip("x");
    icon->take();
    f.u.tray.push(message(TM_network_chat, "N2"));
    EXPECT_EQ(main.tray().tip(), "Tarnell -- x");
    EXPECT_EQ(icon->take(), std::vector<std::string>{});

    // Unknown types name a system message.
    f.u.tray.push(message(77));
    f.u.tray.remove(message(TM_network_chat, "N2"));
    EXPECT_EQ(main.tray().tip(), "New system message");
}

TEST_F(main_tray, blink_alternates_the_icons_until_the_queue_empties)
{
    main.tray().add();
    f.u.tray.push(message(6));
    icon->take();
    main.OnTimer(TIMER_tray_blink);
    const qint64 blink = icon->icon.cacheKey();
    main.OnTimer(TIMER_tray_blink);
    EXPECT_NE(icon->icon.cacheKey(), blink);
    EXPECT_EQ(icon->icon.cacheKey(), main.StatusIcon().cacheKey());
    main.OnTimer(TIMER_tray_blink);
    EXPECT_EQ(icon->icon.cacheKey(), blink);

    f.u.tray.remove(message(6));
    EXPECT_FALSE(main.TimerRunning(TIMER_tray_blink));
    EXPECT_EQ(icon->icon.cacheKey(), main.StatusIcon().cacheKey());
    EXPECT_EQ(icon->calls.back(), "balloon ||0");
}

TEST_F(main_tray, double_click_restores_or_pops_the_waiting_message)
{
    main.tray().add();
    main.ShowAtStart();
    main.OnClose();
    ASSERT_EQ(f.sta.window_mode, WMODE_tray);
    icon->click(tray_click::fold);
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
    EXPECT_TRUE(main.isVisible());

    // Shown: the fold click folds it away (minimised with a taskbar entry).
    icon->click(tray_click::fold);
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);

    log_capture logs;
    box_watcher boxes;
    int seen_during = -1;
    boxes.during = [&] {
        // A second click while the box is up pops nothing more.
        icon->click(tray_click::fold);
        seen_during = int(f.u.tray.size());
    };
    tray_msg sys = message(6);
    sys.text3 = "Maintenance tonight";
    f.u.tray.insert(sys);
    icon->click(tray_click::fold);
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Tarnell System Message|Maintenance tonight"}));
    EXPECT_EQ(seen_during, 1);
    EXPECT_TRUE(f.u.tray.empty());
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);
    EXPECT_TRUE(logs.contains("tray: pop message, 6\n"));
}

TEST_F(main_tray, popped_messages_by_type)
{
    main.tray().add();
    box_watcher boxes;
    log_capture logs;

    // A membership answer with a flag that has no text shows nothing.
    f.u.tray.insert(message(4, "Home", 1));
    EXPECT_TRUE(main.tray().pop_message());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(logs.contains("tray: no text for message 4, flag 1\n"));
    EXPECT_TRUE(f.u.tray.empty());

    f.u.tray.insert(message(4, "Home", 0));
    icon->click(tray_click::balloon);
    EXPECT_EQ(boxes.boxes,
              (std::vector<std::string>{"Tarnell|Your request for a membership in 'Home' network was denied."}));

    // A chat the model no longer holds: nothing shown, still removed.
    tray_msg chat = message(TM_peer_chat);
    chat.text1 = "gone";
    f.u.tray.push(chat);
    EXPECT_TRUE(main.tray().pop_message());
    EXPECT_TRUE(f.u.tray.empty());
    EXPECT_FALSE(main.tray().pop_message());

    // A peer's chat clears its unread mark.
    win32_peer* p = f.add_peer("P1", "kim");
    p->unread = true;
    chat.text1 = "P1";
    f.u.tray.push(chat);
    main.tray().pop_message();
    EXPECT_FALSE(p->unread);

    // The version check and the server notification.
    f.link.sent.clear();
    f.u.tray.insert(message(1));
    main.tray().pop_message();
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_update_get_version}));
    tray_msg note = message(TM_server_notice);
    note.msg_id = 77;
    f.u.tray.push(note);
    main.tray().pop_message();
    EXPECT_EQ(dialogs.calls.back(), "notification lock 0");
    EXPECT_EQ(f.cfg.notif_last_msg_id, 77u);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(main_tray, tray_menu_by_state_mode_and_queue)
{
    f.sta.state = STATE_online;
    f.cfg.presence = true;
    f.cfg.core_status = "%away";
    std::unique_ptr<QMenu> menu(main.tray().build_menu());
    EXPECT_EQ(dump(menu.get()), "&Minimize (default)\n-\nPo&wer Off\n&Set Status\n-\n&About Tarnell\nE&xit\n");
    QAction* status = cx_menu_find(menu.get(), cx_menu_item::at(3));
    ASSERT_TRUE(status && status->menu());
    EXPECT_TRUE(cx_menu_find(menu.get(), cx_menu_item::command(ID_STATUS_AWAY))->isChecked());

    // Offline the status popup is greyed; without presence it is gone.
    f.sta.state = 2;
    menu.reset(main.tray().build_menu());
    EXPECT_FALSE(cx_menu_find(menu.get(), cx_menu_item::at(3))->isEnabled());
    f.cfg.presence = false;
    menu.reset(main.tray().build_menu());
    EXPECT_EQ(dump(menu.get()), "&Minimize (default)\n-\nPo&wer On\n-\n&About Tarnell\nE&xit\n");

    // Each item names what it does in every state, from the built-in
    // English: the power item by the engine's state (stopped by an error,
    // offline, waiting to reconnect, connecting, online), the fold item by
    // the window and the queue.
    const struct {
        uint32_t state;
        const char* power;
    } states[] = {{1, "Po&wer On"}, {2, "Po&wer On"}, {3, "Po&wer Off"}, {9, "Po&wer Off"}, {17, "Po&wer Off"}};
    for (const auto& c : states) {
        f.sta.state = c.state;
        menu.reset(main.tray().build_menu());
        EXPECT_EQ(cx_menu_text(menu.get(), cx_menu_item::command(ID_POWER)), c.power) << c.state;
    }
    const struct {
        uint32_t window_mode;
        bool queued;
        const char* fold;
    } folds[] = {{WMODE_normal, false, "&Minimize"},
                 {WMODE_minimised, false, "R&estore"},
                 {WMODE_tray, false, "R&estore"},
                 {WMODE_normal, true, "&Show message"}};
    for (const auto& c : folds) {
        f.sta.window_mode = c.window_mode;
        if (c.queued)
            f.u.tray.insert(message(6));
        menu.reset(main.tray().build_menu());
        EXPECT_EQ(menu->actions()[0]->text(), c.fold) << c.window_mode << c.queued;
        f.u.tray.remove(message(6));
    }

    // UI mode 2 with nothing queued has no fold item; a queued message
    // brings it back.
    f.sta.window_mode = WMODE_normal;
    f.sta.state = 2;
    f.sta.bits2 = 2;
    menu.reset(main.tray().build_menu());
    EXPECT_EQ(dump(menu.get()), "Po&wer On\n-\n&About Tarnell\nE&xit\n");
    f.u.tray.insert(message(6));
    menu.reset(main.tray().build_menu());
    EXPECT_EQ(cx_menu_command(menu->actions()[0]), uint32_t(ID_FOLD));

    // A language file replaces the texts it has; the others stay English.
    ASSERT_TRUE(lng_parse("IDM_TRAY.ID_POWER.1 = \"Ein&schalten\""));
    menu.reset(main.tray().build_menu());
    EXPECT_EQ(cx_menu_text(menu.get(), cx_menu_item::command(ID_POWER)), "Ein&schalten");
    EXPECT_EQ(menu->actions()[0]->text(), "&Show message");
    f.sta.state = STATE_online;
    menu.reset(main.tray().build_menu());
    EXPECT_EQ(cx_menu_text(menu.get(), cx_menu_item::command(ID_POWER)), "Po&wer Off");
    lng_parse("");
}

TEST_F(main_tray, tray_commands)
{
    f.sta.state = STATE_online;
    f.cfg.presence = true;
    main.tray().on_command(ID_STATUS_BUSY);
    EXPECT_EQ(f.cfg.core_status, "%busy");
    main.tray().on_command(ID_ABOUT);
    EXPECT_EQ(dialogs.calls.back(), "about lock 0");
    main.tray().add();
    main.ShowAtStart();
    main.tray().on_command(ID_FOLD);
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);
}

} // namespace

namespace {

// The tray menu's Exit ends the application's running event loop, and a
// modal window that is open then ends with it. It runs inside a loop of
// its own: an exit outside a running loop would end the next modal run of
// this binary instead.
TEST_F(main_tray, exit_ends_the_running_loop_and_an_open_modal_window)
{
    log_capture logs;
    main.show();
    bool box_ended = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { main.tray().on_command(ID_APP_EXIT); });
        ui_dialog box(0, &main);
        box.DoModal();
        box_ended = true;
    });
    // A guard against a loop that would never end: exit code 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    EXPECT_TRUE(box_ended);
    EXPECT_TRUE(logs.contains("ui: OnClose()\n"));
    EXPECT_TRUE(logs.contains("sys: exit requested\n"));

    // Modal runs after it work as before.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<ui_dialog*>(QApplication::activeModalWidget()))
            d->EndDialog(IDOK);
    });
    ui_dialog later(0, nullptr);
    EXPECT_EQ(later.DoModal(), IDOK);
}

} // namespace
