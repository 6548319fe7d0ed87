#pragma once

// The main window's place in the desktop's notification area: the tray
// icon, its tip and blink, the balloon of the queue's first message, the
// clicks on the icon, the tray menu, and popping the messages that wait in
// the tray queue. The main window owns one; it listens to the `ui` for the
// queue's front and end on its own. Nothing reaches the icon before add(),
// so a window that never shows in the tray has an icon that stays quiet.
// GUI thread only.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/tray/tray_icon.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDialogMain;
class main_app_ops;
class QMenu;
class chat_router;
class main_dialogs;

class main_tray final : public ui_cb {
public:
    main_tray(CDialogMain& window, main_app_ops& app, ui& u, main_dialogs& dialogs, chat_router& chats);
    ~main_tray() override;
    main_tray(const main_tray&) = delete;
    main_tray& operator=(const main_tray&) = delete;

    // The icon is the test's or the desktop's.
    void set_icon(std::unique_ptr<tray_icon> icon);
    tray_icon* icon() const { return icon_.get(); }
    void add();
    bool added() const { return added_; }
    // Refreshes the tip (an empty `text`: the status line's) and the icon.
    void update_tip(const std::string& text = {});
    const std::string& tip() const { return tip_; }
    // One tick of the blink: the blink icon and the status icon in turn.
    void blink();
    void on_click(tray_click click);
    // The tray menu as it is about to be tracked (the caller owns it), and
    // what its commands do.
    QMenu* build_menu();
    void on_command(uint32_t id);
    // Pops the queue's first message: false when none was shown.
    bool pop_message();

    // Whether a notification area is there to hide the window into, by
    // host_available (the desktop's answer unless a test gives its own);
    // asked at each close, minimise and start. The first "no" is logged.
    bool host_present();
    std::function<bool()> host_available;

    void on_tray_front(const tray_msg& first) override;
    void on_tray_empty() override;

private:
    void update_balloon();
    // Shows the icon now in place, when the icon is there to take it.
    void show_icon();

    CDialogMain& window_;
    main_app_ops& app_;
    ui& u_;
    main_dialogs& dialogs_;
    chat_router& chats_;

    std::unique_ptr<tray_icon> icon_;
    bool added_ = false;
    std::string tip_;
    // Set while a popped message's box or window runs: the balloon and the
    // menu's fold command wait for it.
    bool popup_running_ = false;
    bool blink_phase_ = false;
    QIcon icon_now_;
    QIcon blink_icon_;
    bool host_missing_logged_ = false;
    ui_listen listen_;
};

// Whether a notification area (an XEmbed tray or a StatusNotifier host)
// is there: QSystemTrayIcon's own answer.
bool ui_tray_host_available();
