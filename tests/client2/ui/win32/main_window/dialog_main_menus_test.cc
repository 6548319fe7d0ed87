// The main window's menu bar by mode and state, its popups as they open,
// and the commands of the bar, the buttons and the address label.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/desktop/shell_args.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/main_window/main_address.h"
#include "support/box_watcher.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/temp_dir.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace {

struct main_menus : ::testing::Test, main_window_fixture {
    // The bar's popup titles, in order.
    std::string bar_titles()
    {
        std::string out;
        for (QAction* a : main.GetMenu()->actions())
            out += a->text().toStdString() + ";";
        return out;
    }
    QMenu* popup(int pos) { return main.GetMenu()->actions()[pos]->menu(); }
    // A bar popup as it opens: its items with " (grey)" for greyed ones.
    std::string open(int pos)
    {
        QMenu* m = popup(pos);
        main.OnInitMenuPopup(m, pos, true);
        std::string out;
        for (QAction* a : m->actions())
            out += a->isSeparator() ? "-;" : a->text().toStdString() + (a->isEnabled() ? ";" : " (grey);");
        return out;
    }
    std::vector<std::string> statuses_sent()
    {
        std::vector<std::string> out;
        for (const bytes& m : f.link.sent)
            if (!m.empty() && uint8_t(m[0]) == IPC_set_config) {
                parser p(m);
                msg_get_u8(p);
                shared_config c;
                shared_config_read(p, c);
                out.push_back(c.core_status);
            }
        return out;
    }
};

TEST_F(main_menus, bar_by_mode_presence_and_gateway)
{
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;&Network;&Help;");
    EXPECT_EQ(open(2).substr(0, 23), "Check for &Updates...;-");

    // UI mode 1 without the create and join bits: no Network popup, no
    // update item.
    f.sta.bits2 = 1;
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;&Help;");
    EXPECT_EQ(cx_menu_command(popup(1)->actions()[0]), uint32_t(ID_WEBSITE));

    // With the create bit the Network popup holds only the create item.
    f.sta.bits2 = 1 | 0x4;
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;&Network;&Help;");
    EXPECT_EQ(open(1), "&Create a new network... (grey);");
    f.sta.state = STATE_online;
    EXPECT_EQ(open(1), "&Create a new network...;");

    // Presence online adds the Status popup behind Network; back in mode 0
    // the update item returns with its separator at the top.
    f.cfg.presence = true;
    f.cfg.core_status = "%busy";
    f.sta.bits2 = 0;
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;&Network;S&tatus;&Help;");
    QMenu* status = popup(2);
    main.OnInitMenuPopup(status, 2, true);
    EXPECT_TRUE(cx_menu_find(status, cx_menu_item::command(ID_STATUS_BUSY))->isChecked());
    EXPECT_EQ(open(3).substr(0, 23), "Check for &Updates...;-");
    EXPECT_EQ(open(1), "&Create a new network...;&Join an existing network...;");

    // A usable gateway network takes the Network popup away even in mode 0;
    // the Status popup's index then names it.
    win32_network* gw = f.add_network("GW");
    gw->bits = 0x40000;
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;S&tatus;&Help;");
    main.OnInitMenuPopup(popup(1), 1, true);
    EXPECT_TRUE(cx_menu_find(popup(1), cx_menu_item::command(ID_STATUS_BUSY))->isChecked());
    gw->mshp = 0x80; // its gateway is missing
    main.UpdateMenus();
    EXPECT_EQ(bar_titles(), "&System;&Network;S&tatus;&Help;");
}

TEST_F(main_menus, system_and_help_popups_as_they_open)
{
    main.UpdateMenus();
    // Never the login password; the attach item greyed while offline.
    EXPECT_EQ(open(0), "&Preferences...;&Attach to web account... (grey);-;E&xit;");
    f.sta.state = STATE_online;
    EXPECT_EQ(open(0), "&Preferences...;&Attach to web account...;-;E&xit;");
    f.sta.bits2 = 0x80;
    EXPECT_EQ(open(0), "&Preferences...;-;E&xit;");
    f.sta.bits2 = 0;
    EXPECT_EQ(open(0), "&Preferences...;&Attach to web account...;-;E&xit;");

    f.sta.update_state = 2;
    QMenu* help = popup(2);
    main.OnInitMenuPopup(help, 2, true);
    EXPECT_FALSE(cx_menu_find(help, cx_menu_item::command(ID_UPDATES))->isEnabled());
    f.sta.update_state = 1;
    main.OnInitMenuPopup(help, 2, true);
    EXPECT_TRUE(cx_menu_find(help, cx_menu_item::command(ID_UPDATES))->isEnabled());
}

TEST_F(main_menus, web_pages_open_only_over_https)
{
    std::vector<std::string> opened;
    main.open_web_page = [&](const std::string& url) { opened.push_back(url); };
    f.sta.redirect_base = "https://www.tarnell.example/r.asp?";
    for (uint32_t id : {ID_WEBSITE, ID_SUPPORT, ID_COMMUNITY, ID_RELEASENOTES})
        main.OnCommand(id);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.tarnell.example/r.asp?r=tarnell&t=page&u=www",
                                                "https://www.tarnell.example/r.asp?r=support_tarnell",
                                                "https://www.tarnell.example/r.asp?r=tarnell&t=page&u=forums",
                                                "https://support.tarnell.example/help/whats-new"}));
    log_capture logs;
    opened.clear();
    f.sta.redirect_base = "http://www.tarnell.example/r.asp?";
    main.OnCommand(ID_WEBSITE);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(logs.contains("not https"));
    // A scheme in capitals is https all the same.
    f.sta.redirect_base = "HTTPS://www.tarnell.example/r.asp?";
    main.OnCommand(ID_WEBSITE);
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://www.tarnell.example/r.asp?r=tarnell&t=page&u=www"}));
}

TEST_F(main_menus, network_and_account_commands)
{
    // Offline, create and join do nothing.
    main.OnCommand(ID_NET_CREATE);
    main.OnCancelAttachRequest();
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(f.link.sent.empty());

    f.sta.state = STATE_online;
    dialogs.answers["join network"] = dlg_attach_needed;
    main.OnCommand(ID_NET_JOIN);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"join network lock 0", "browser login lock 1"}));
    EXPECT_EQ(main.panel_mode, uint32_t(PANEL_no_network));

    dialogs.calls.clear();
    main.OnCommand(ID_SYS_ATTACH);
    main.OnCommand(ID_DIAGNOSTICTOOL);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"attach account lock 1", "self diagnosis lock 0"}));
    EXPECT_EQ(attach_dialog_lock().count(), 0);

    // A pending request: no second attach, and the cancel button's request.
    dialogs.calls.clear();
    f.sta.bits2 = 0x100;
    main.OnCommand(ID_SYS_ATTACH);
    EXPECT_TRUE(dialogs.calls.empty());
    main.OnCancelAttachRequest();
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_cli_attach}));

    // The login password: set when none exists, changed when one does.
    f.link.sent.clear();
    dialogs.answers["set login password"] = dlg_ok;
    dialogs.typed_password = "secret";
    main.OnCommand(ID_SET_PASSWORD);
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_set_pass}));
    f.sta.bits = 0x80000000u;
    main.OnCommand(ID_SET_PASSWORD);
    EXPECT_EQ(dialogs.calls.back(), "change login password lock 0");

    // A second About while the first runs opens none.
    int abouts = 0;
    dialogs.during = [&](const std::string& entry) {
        if (entry == "about" && ++abouts == 1)
            main.OnCommand(ID_ABOUT);
    };
    main.OnCommand(ID_ABOUT);
    EXPECT_EQ(abouts, 1);
}

TEST_F(main_menus, preferences_follow_ups)
{
    f.sta.state = STATE_online;
    f.sta.nickname = "kim";
    f.cfg.presence = true;
    f.cfg.core_status = "%busy";
    main.UpdateMenus();
    ASSERT_EQ(bar_titles(), "&System;&Network;S&tatus;&Help;");

    // Cancelled: nothing is sent.
    dialogs.during = [&](const std::string&) { f.cfg.presence = false; };
    main.OnCommand(ID_SYS_PREFS);
    EXPECT_TRUE(f.link.sent.empty());
    // Held by the main window around the run, and by the window itself.
    EXPECT_EQ(dialogs.calls.back(), "preferences lock 2");

    // Presence turned off while busy: one set_config for Preferences, one
    // for the status, which becomes available; the Status popup goes.
    f.cfg.presence = true;
    dialogs.answers["preferences"] = dlg_ok;
    main.OnCommand(ID_SYS_PREFS);
    EXPECT_EQ(statuses_sent(), (std::vector<std::string>{"%busy", ""}));
    EXPECT_EQ(f.cfg.core_status, "");
    EXPECT_EQ(bar_titles(), "&System;&Network;&Help;");
    EXPECT_EQ(main.status_label()->text(), "kim");

    // A changed IP mode is kept for the answer; a changed peer connection
    // setting is explained in a box.
    f.link.sent.clear();
    box_watcher boxes;
    dialogs.during = [&](const std::string&) {
        f.cfg.core_bits |= 0x20;
        f.cfg.peer_defaults.block_mask = 1;
    };
    main.OnCommand(ID_SYS_PREFS);
    EXPECT_EQ(main.link_events().pending_ipv6_bits(), f.cfg.core_bits & 0xA0);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].rfind("Tarnell|You have changed peer connection", 0), 0u);
}

// Gui.PeerTaskbar moves every open peer window's taskbar entry, and only
// when it changed.
TEST_F(main_menus, preferences_move_the_peer_windows_taskbar_entries)
{
    main.peers().open(f.add_peer("111111111"));
    main.peers().open(f.add_peer("222222222"));
    dialogs.answers["preferences"] = dlg_ok;
    dialogs.calls.clear();
    main.OnCommand(ID_SYS_PREFS);
    EXPECT_EQ(dialogs.calls, std::vector<std::string>{"preferences lock 2"});

    dialogs.calls.clear();
    dialogs.during = [&](const std::string&) { f.cfg.peer_taskbar = !f.cfg.peer_taskbar; };
    main.OnCommand(ID_SYS_PREFS);
    const std::string on = f.cfg.peer_taskbar ? " on" : " off";
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"preferences lock 2", "peer window taskbar 111111111" + on,
                                                       "peer window taskbar 222222222" + on}));
}

TEST_F(main_menus, address_menu_copies_the_address_as_shown)
{
    f.sta.own_ip4 = 0x0A010203;
    f.sta.vip6_addr = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::unique_ptr<QMenu> menu(main.address().build_menu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(cx_menu_command(menu->actions()[0]), uint32_t(ID_VIP_COPY_IPV4));
    // The one item's text, from the built-in English.
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Copy &Address");
    main.address().on_command(ID_VIP_COPY_IPV4);
    std::string text;
    ASSERT_TRUE(ui_clipboard_get_text(nullptr, text));
    EXPECT_EQ(text, "10.1.2.3");

    f.sta.bits = 0x20;
    menu.reset(main.address().build_menu());
    EXPECT_EQ(menu->actions().size(), 2);
    f.sta.bits = 0xA0;
    menu.reset(main.address().build_menu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(cx_menu_command(menu->actions()[0]), uint32_t(ID_VIP_COPY_IPV6));
    main.address().on_command(ID_VIP_COPY_IPV6);
    ASSERT_TRUE(ui_clipboard_get_text(nullptr, text));
    EXPECT_EQ(text, "fd00::1");
}

} // namespace

namespace {

// The search path for as long as it lives.
struct path_for_test {
    std::string saved;
    bool had;
    explicit path_for_test(const std::string& path)
    {
        const char* p = getenv("PATH");
        had = p != nullptr;
        saved = p ? p : "";
        setenv("PATH", path.c_str(), 1);
    }
    ~path_for_test()
    {
        if (had)
            setenv("PATH", saved.c_str(), 1);
        else
            unsetenv("PATH");
    }
};

// A help program that an action needs and cannot start (the desktop's web
// opener, the terminal that Ping runs in) is named in a message box; it
// used to be only in the log.
TEST_F(main_menus, a_helper_program_that_cannot_start_is_named_in_a_message_box)
{
    temp_dir bin;
    path_for_test path(bin.path());
    box_watcher watcher;
    f.sta.redirect_base = "https://www.tarnell.example/r.asp?";
    // Help's "Website", as the menu bar hands it on.
    auto website = [&] { main.OnCommand(ID_WEBSITE); };
    const struct {
        std::function<void()> act;
        const char* installed; // an executable file of that name that is no program
        std::string says;
    } cases[] = {
        {website, nullptr, "This needs the program \"xdg-open\", which was not found."},
        {[] { ui_create_process(ping_peer_argv("10.1.0.2")); }, nullptr,
         "This needs the program \"x-terminal-emulator\", which was not found."},
        {website, "xdg-open", "The program \"xdg-open\" could not be started: Exec format error."},
    };
    for (const auto& c : cases) {
        if (c.installed) {
            temp_dir::write(bin.file(c.installed), "no program\n");
            ASSERT_EQ(chmod(bin.file(c.installed).c_str(), 0755), 0);
        }
        const size_t before = watcher.boxes.size();
        log_capture logs;
        c.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.boxes.size() > before; }, 5000)) << c.says;
        EXPECT_NE(watcher.boxes.back().find(c.says), std::string::npos) << watcher.boxes.back();
        EXPECT_TRUE(logs.contains("ui: cannot start ")) << logs.text();
    }
}

} // namespace
