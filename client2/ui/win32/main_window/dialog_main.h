#pragma once

// The program's main window: the power button, the client's own address
// and status, the tree of networks and members with its informational
// panels, over a skinned caption and menu bar. It is the first listener
// of the `ui` and the window to which the engine link and the program post
// their notices (it hands all but the request to restore it to
// main_link_events); one lives for the whole run, built by the application
// object, which places, shows and starts its timers once the engine link
// is ready; the window and its rooms ask the application through
// main_app_ops.h, which the application object implements.
//
// The class is spread over files named for what they hold:
// dialog_main.cc (construction, initialisation, events), dialog_main_layout.cc
// and dialog_main_paint.cc (the look), dialog_main_window_state.cc
// (minimise, close, restore and the saved placement), dialog_main_timers.cc,
// dialog_main_power.cc (the power button and the attach-needed handling),
// dialog_main_peers.cc (the texts that the tree and the dialogs ask for),
// dialog_main_page.cc (the choice of page),
// dialog_main_menus.cc (the menu bar and its commands),
// dialog_main_state.cc (the engine's state record), dialog_main_update.cc
// (the end of a version check) and dialog_main_tree.cc (the model's events
// for the tree, and the window's side of the tree: dialog_main_tree_host.h).
//
// It owns seven rooms of their own: main_tree_model.h (the network tree's
// items, rows, mouse and context menu; the window answers what it asks),
// main_status.h (the status line, presence and the status commands, shared
// with the tray menu), main_address.h (the address label and its copy
// menu), and four that listen to the `ui` themselves: peer_windows.h (the
// peer windows by client id), chat_router.h (the chat windows, their
// routing and the chat events), main_tray.h (the tray icon, its menu and the
// queued messages) and main_link_events.h (the link's start-up and end, and
// the answers of requests sent with it as their receiver).
//
// The dialogs it opens are reached through main_dialogs; each gets the
// window back as main_window_ops. GUI thread only.

#include "client2/ui/model/ui.h"
#include "client2/ui/win32/main_window/computer_name_job.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/cx_dialog.h"
#include "client2/ui/win32/controls/cx_layout.h"
#include "client2/ui/win32/main_window/main_tree_model.h"
#include "client2/ui/win32/main_window/main_window_ops.h"

#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CxButton;
struct CxTextLook;
class CxStatic;
class CxTextButton;
class CxTreeCtrl;
class QPainter;
class QTextLayout;
class QTimer;
class dialog_main_tree_host;
class idle_source;
class main_app_ops;
class main_dialogs;
class chat_router;
class main_address;
class main_link_events;
class main_status;
class main_tray;
class peer_windows;
class ui_config;
class win32_config;
class win32_state;

// Timer ids of the main window.
enum : uint32_t {
    TIMER_save = 23502,      // 2 s: settings and state saved when changed
    TIMER_blink = 23503,     // 650 ms: the blink counter
    TIMER_auto_away = 23504, // 1 s: automatic away
    TIMER_tray_blink = 23505,
    // TIMER_animation and TIMER_tree_tip: the tree's (main_tree_host.h).
};

// Window modes of the saved placement (Gui.WindowState).
enum : int32_t {
    WMODE_never_saved = 0,
    WMODE_normal = 1,
    WMODE_minimised = 2,
    WMODE_tray = 3,
};

// Control ids of the main window.
enum : uint32_t {
    IDD_MAIN = 102,
    IDC_POWER = 1000,
    IDC_ADDRESS = 1003,
    IDC_STATUS_LABEL = 1005,
    IDC_NETWORK_TREE = 1009,
    IDC_CREATE_NET_BUTTON = 1156,
    IDC_JOIN_NET_BUTTON = 1157,
    IDC_CANCEL_REQUEST = 1220,
};

// The informational panels in the tree's area (panel_mode).
enum : uint32_t {
    PANEL_first_start = 1,
    // Offline with nothing in the tree: the first start's arrow to the
    // power button, with the offline texts.
    PANEL_offline = 2,
    PANEL_no_network = 3,
    PANEL_attach_pending = 4,
};

// A text that the main window draws itself: its place, font and text.
struct main_panel_text {
    ui_rect rect;
    QFont font;
    QString text;
    const CxTextLook* look = nullptr;
};

// Lays a panel text out in its rectangle's width: left, centred or right
// by its record's format, broken between words, and inside a word only
// when the word alone is wider than the line (a long e-mail address);
// returns the height that the lines take.
int main_panel_lay_out(const main_panel_text& t, QTextLayout& layout);

class CDialogMain final : public CxDialog, public ui_cb, public main_window_ops {
    Q_OBJECT
public:
    CDialogMain(main_app_ops& app, ui& u, main_dialogs& dialogs);
    ~CDialogMain() override;

    // ui_cb (the tray, the chat and peer windows and the link's notices
    // listen on their own)
    void on_set_state(const shared_state& previous) override;
    void on_attach_needed() override;
    void on_set_network(win32_network* n, bool created) override;

    // main_window_ops
    QWidget* main_window() override { return this; }
    void RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force) override;
    void UpdatePeerItems(win32_peer* p) override;
    void PeerWindowClosed(const std::string& client_id) override;
    void BringToFront() override;

    // Translates the window, builds its menu bar and lays it out; called
    // once, before the window is first shown.
    bool OnInitDialog() override;
    // Enter and Escape never close the main window.
    void OnOK() override {}
    void OnCancel() override {}

    // The look: the layout and its records, set up once by OnInitDialog.
    void InitLayout();
    // Formats the attach panel's text afresh with the account's e-mail and
    // moves the cancel button by what its height changed.
    void UpdateAttachText();
    // The icon of the engine's connection state, for the tray and the title.
    QIcon StatusIcon() const;

    // The power button (and the tray menu's power command).
    void OnPower();

    // Window state.
    void OnSysCommand(sys_command cmd) override;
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

    // The rooms the window owns: the peer windows (peer_windows.h), the
    // chat windows (chat_router.h), the tray (main_tray.h), the engine
    // link's notices and request answers (main_link_events.h), the status
    // line and presence (main_status.h) and the address label
    // (main_address.h).
    peer_windows& peers() { return *peer_windows_; }
    chat_router& chats() { return *chats_; }
    main_tray& tray() { return *tray_; }
    main_link_events& link_events() { return *link_events_; }
    main_status& status() { return *status_line_; }
    main_address& address() { return *address_menu_; }

    // Picks the informational panel (or the tree) and shows its buttons
    // (dialog_main_page.cc).
    void UpdatePage();

    // The tray's fold command: pops the tray queue's first message, or
    // else restores a folded window or folds a shown one.
    void FoldAction();
    // The menu bar and its commands (dialog_main_menus.cc).
    void UpdateMenus();
    bool network_popup_shown() const { return network_shown_; }
    bool status_popup_shown() const { return status_shown_; }
    void OnCreateNetwork();
    void OnJoinNetwork();
    void OnCancelAttachRequest();
    void OnAttachAccount();
    void OnSetLoginPassword();
    void OnAbout();
    void OnPreferences();
    // Called with the address of a web page instead of opening it (tests).
    std::function<void(const std::string& url)> open_web_page;

    // The source of the user's idle time; null leaves automatic away off.
    void set_idle_source(std::unique_ptr<idle_source> source);

    // The network tree: the model's events go to its tree model, which
    // keeps the items in step, draws the rows, answers the mouse and builds
    // the context menu (dialog_main_tree.cc).
    void on_model_changed(const std::vector<model_change>& list) override;
    void on_peer_stats(win32_peer* p) override;
    void on_ev_set_domain(ui_domain* d, bool created) override;
    void on_ev_del_domain(ui_domain* d) override;
    main_tree_model& main_tree() { return *main_tree_; }

    CxTreeCtrl* tree() const { return tree_; }
    CxButton* power_button() const { return power_; }
    CxStatic* address_label() const { return address_; }
    CxStatic* status_label() const { return status_; }
    CxTextButton* panel_button(uint32_t id) const;
    CxLayout& layout() { return layout_; }
    const main_panel_text& panel_text(int n) const { return texts_[n - 1]; }
    const ui_rect& tree_panel() const { return tree_panel_; }
    const ui_rect& arrow_rect() const { return arrow_rect_; }
    int panel_width(uint32_t mode) const { return mode == PANEL_attach_pending ? attach_width_ : no_network_width_; }
    uint32_t blink_counter() const { return blink_counter_; }
    // Which informational panel is painted (PANEL_*; others: none).
    uint32_t panel_mode = 0;
    // The end of a version check that this window asked for: reports a
    // failure or the latest version, or offers the newer one.
    void check_update();
    // Whether the power button shows its "on" look (the engine not offline).
    bool power_on_look() const { return power_on_; }

    void OnCommand(uint32_t id) override;
    void OnInitMenuPopup(QMenu* popup, int index, bool window_menu) override;

protected:
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void OnMoving(QRect& dragged) override;

private:
    // Hides the window into the tray so that it shows again at the very
    // place it had.
    void hide_keeping_place();
    // The client area's top in window coordinates: below the caption and
    // the menu bar, which the skinned base draws.
    int client_top() const { return strip_height(); }
    // A look record's margins with the client area's offset added to the
    // top one (the layout works in window coordinates).
    ui_rect client_margins(const int32_t (&m)[4]) const;
    // Measures a panel text in its rectangle: the height it takes.
    int measure(const main_panel_text& t) const;
    // The resize rules of the informational panels.
    void relayout_panels(int width);
    // The first two panel texts for the first start or for offline (`page`),
    // measured again when they change.
    void set_intro_texts(uint32_t page);
    // The arrow's texts measured again after their text or width changed.
    void measure_intro_texts();
    void fit_panel_text(main_panel_text& t, int panel_width, int width, std::initializer_list<CxTextButton*> buttons);
    void paint_tree_panel(QPainter& p) const;
    void paint_panel(QPainter& p);
    // The parts of OnPower after the computer's name is known.
    void power_offline();

    main_app_ops& app_;
    ui& u_;
    win32_config& cfg_;
    win32_state& sta_;
    main_dialogs& dialogs_;

    CxButton* power_ = nullptr;
    CxStatic* address_ = nullptr;
    CxStatic* status_ = nullptr;
    CxTreeCtrl* tree_ = nullptr;
    CxTextButton* create_ = nullptr;
    CxTextButton* join_ = nullptr;
    CxTextButton* cancel_ = nullptr;
    QMenu* network_popup_ = nullptr;
    QMenu* status_popup_ = nullptr;

    // The look (set up by InitLayout).
    CxLayout layout_{this};
    QIcon status_icons_[5];
    CxAlphaBitmap header_;
    CxAlphaBitmap frame_[8];
    CxAlphaBitmap arrow_[3];
    ui_rect tree_panel_;
    ui_rect arrow_rect_;
    main_panel_text texts_[4];
    // The page whose texts the first two panel texts hold.
    uint32_t intro_texts_page_ = PANEL_first_start;
    QString attach_template_;
    int no_network_width_ = 0;
    int attach_width_ = 0;

    std::map<uint32_t, QTimer*> timers_;
    uint32_t blink_counter_ = 0;
    // The tree's model and the window's side of it (dialog_main_tree.cc).
    friend class dialog_main_tree_host;
    std::unique_ptr<dialog_main_tree_host> tree_host_;
    std::unique_ptr<main_tree_model> main_tree_;
    std::unique_ptr<idle_source> idle_;

    // The power button's run: set from the press to its end, so that a
    // second press only raises the prompt it has open.
    bool power_running_ = false;
    computer_name_job name_job_;

    // The owned rooms, made by the constructor in this order.
    std::unique_ptr<peer_windows> peer_windows_;
    std::unique_ptr<chat_router> chats_;
    std::unique_ptr<main_tray> tray_;
    std::unique_ptr<main_link_events> link_events_;
    std::unique_ptr<main_status> status_line_;
    std::unique_ptr<main_address> address_menu_;

    bool network_shown_ = true;
    bool status_shown_ = true;
    // The one About and login-password dialogs while they run.
    bool about_open_ = false;
    bool login_password_open_ = false;
    // The engine's state record as the window last showed it.
    bool power_on_ = false;
    void show_error_box(bool was_online);
    void enter_hidden_mode();
};

