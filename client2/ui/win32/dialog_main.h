#pragma once

// The program's main window: the power button, the client's own address
// and status, the tree of networks and members with its informational
// panels, over a skinned caption and menu bar. It is the first listener
// of the `ui` and the window to which the engine link and the program post
// their notices; one lives for the whole run, built by the application
// object (ui_app.h), which places, shows and starts its timers once the
// engine link is ready.
//
// The class is spread over files named for what they hold:
// dialog_main.cc (construction, initialisation, events), dialog_main_layout.cc
// and dialog_main_paint.cc (the look), dialog_main_window_state.cc
// (minimise, close, restore and the saved placement), dialog_main_timers.cc,
// dialog_main_power.cc (the power button and the attach-needed handling)
// and dialog_main_peers.cc (the peer windows and the texts others ask for).
//
// The dialogs it opens are reached through main_dialogs; each gets the
// window back as main_window_ops. GUI thread only.

#include "client2/ui/ui.h"
#include "client2/ui/win32/computer_name_job.h"
#include "client2/ui/win32/main_window_ops.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CUiApp;
class CxTreeCtrl;
class QTimer;
class idle_source;
class main_dialogs;
class peer_window;
class ui_config;
class win32_config;
class win32_state;

// Timer ids of the main window.
enum : uint32_t {
    TIMER_save = 23502,      // 2 s: settings and state saved when changed
    TIMER_blink = 23503,     // 650 ms: the blink counter
    TIMER_auto_away = 23504, // 1 s: automatic away
    TIMER_tray_blink = 23505,
    TIMER_animation = 23508,
    TIMER_tree_tip = 23509,
};

// Window modes of the saved placement (Gui.WindowState).
enum : int32_t {
    WMODE_never_saved = 0,
    WMODE_normal = 1,
    WMODE_minimised = 2,
    WMODE_tray = 3,
};

// Commands of the caption and the window manager.
enum class sys_command { minimise, restore, close };

class CDialogMain final : public QDialog, public ui_cb, public ui_ack_cb, public main_window_ops {
public:
    CDialogMain(CUiApp& app, ui& u, main_dialogs& dialogs);
    ~CDialogMain() override;

    // ui_cb
    void on_ipc_init(int result) override;
    void on_ipc_dead(bool flag) override;
    void on_set_state(const shared_state& previous) override;
    void on_attach_needed() override;
    // ui_ack_cb
    void on_ack(uint8_t result, uint32_t arg) override;

    // main_window_ops
    QWidget* main_window() override { return this; }
    void RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force) override;
    void UpdatePeerItems(win32_peer* p) override;
    void PeerWindowClosed(const std::string& client_id) override;
    void BringToFront() override;

    // Builds the controls and lays them out; called once, by the
    // constructor's owner before the window is first shown.
    bool OnInitDialog();

    // The power button (and the tray menu's power command).
    void OnPower();

    // Window state.
    void OnSysCommand(sys_command cmd);
    void OnClose();
    void SaveWindowRect();
    void RestoreWindow();
    void ShowInTaskbar(bool show);
    // Places the window from the saved state and shows it by mode; the
    // application's last start-up step.
    void ShowAtStart();

    // Timers by id, one QTimer each; a running timer is started again.
    void SetTimer(uint32_t id, int period_ms);
    void KillTimer(uint32_t id);
    bool TimerRunning(uint32_t id) const;
    void OnTimer(uint32_t id);

    // The peer windows, by client id.
    void OpenPeerWindow(win32_peer* p);
    void ClosePeerWindows();
    peer_window* FindPeerWindow(const std::string& client_id) const;

    // Whether a notification area is there to hide the window into (the
    // tests give their own answer). Asked at each close, minimise and start.
    std::function<bool()> tray_available;
    // The source of the user's idle time; null leaves automatic away off.
    void set_idle_source(std::unique_ptr<idle_source> source);

    CxTreeCtrl* tree() const { return tree_; }
    uint32_t blink_counter() const { return blink_counter_; }
    uint32_t panel_mode = 0;
    // The network of the tree's last go-online request, for its answer.
    std::string pending_network_id;
    // The IP-mode bits that Preferences stored before sending set_config.
    uint32_t pending_ipv6_bits = 0;

    static constexpr int min_width = 240;
    static constexpr int min_height = 320;

protected:
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Enter and Escape never close the main window.
    void accept() override {}
    void reject() override {}

private:
    // The parts of OnPower after the computer's name is known.
    void power_offline();
    bool tray_present();

    CUiApp& app_;
    ui& u_;
    win32_config& cfg_;
    win32_state& sta_;
    main_dialogs& dialogs_;

    CxTreeCtrl* tree_ = nullptr;

    std::map<uint32_t, QTimer*> timers_;
    uint32_t blink_counter_ = 0;
    std::unique_ptr<idle_source> idle_;

    // The power button's run: set from the press to its end, so that a
    // second press only raises the prompt it has open.
    bool power_running_ = false;
    computer_name_job name_job_;

    std::map<std::string, std::unique_ptr<peer_window>, std::less<>> peer_windows_;
    bool tray_missing_logged_ = false;
};

// Whether a notification area (an XEmbed tray or a StatusNotifier host)
// is there: QSystemTrayIcon's own answer.
bool ui_tray_host_available();

// The peer's label in the tree: its own connected or disconnected template
// when its display settings carry a label type, else the global one; the
// disconnected one while the peer's state is below 2. Empty for no peer.
QString peer_label_text(const ui_config& cfg, const win32_peer* p);

// The note behind a gateway network's name while its VPN domain is busy:
// "(initializing...)", "(deactivating...)", "(activating...)" or
// "(configuring...)" by the domain's state; empty otherwise.
QString network_domain_state_text(const win32_network* n);
