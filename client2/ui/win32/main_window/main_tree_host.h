#pragma once

// What the main window's tree (main_tree_model) needs of the window that
// holds it: the window itself as the owner of menus, boxes and balloons,
// its look, its timers and blink counter, the end of a pass over a change
// list, and the windows and requests that tree commands open (the peer and
// chat windows follow the model's changes themselves).
// CDialogMain implements it. GUI thread only.

#include <cstdint>
#include <string>

class QWidget;
class win32_member;
class win32_network;
class win32_peer;
struct CxSkin;

// The tree's timers among the window's: the busy spinner's frames and the
// hover tip's delay.
enum : uint32_t {
    TIMER_animation = 23508,
    TIMER_tree_tip = 23509,
};

class main_tree_host {
public:
    virtual ~main_tree_host() = default;

    // The window: owner of the tree's menus, message boxes and balloons;
    // the pointer points that the tree is given are in its coordinates.
    virtual QWidget* tree_window() = 0;
    virtual const CxSkin* tree_skin() const = 0;
    // The blink counter that the rows' images follow.
    virtual uint32_t tree_blink() const = 0;
    // The window's timers by id (TIMER_animation, TIMER_tree_tip); their
    // ticks come back through the tree's AnimationTick and TipTimer.
    virtual void set_tree_timer(uint32_t id, int period_ms) = 0;
    virtual void kill_tree_timer(uint32_t id) = 0;

    // Whether the peer's property window is open (a new peer's statistics
    // are asked for more often then).
    virtual bool peer_window_open(const std::string& peer_id) const = 0;
    // The end of a pass over a change list: the menus and the page follow
    // when networks came or went, the tray tip always.
    virtual void tree_pass_done(bool networks_changed) = 0;
    // The tray tip again: a presence line or a request changed.
    virtual void refresh_tray_tip() = 0;

    // The tree's commands.
    virtual void open_peer_window(win32_peer& p) = 0;
    // The peer's chat, shown in front, its unread mark cleared.
    virtual void open_peer_chat(win32_peer& p) = 0;
    virtual void open_network_chat(win32_network& n) = 0;
    // Sends the clipboard's text to the peer's chat (shown when `show`).
    virtual void quick_message(win32_peer& p, bool show) = 0;
    // The answer to the request that the tree is about to send goes to the
    // window's receiver: for a go-online request, of network `network_id`
    // (empty for others).
    virtual void await_answer(const std::string& network_id) = 0;
    virtual void open_network_access(const std::string& network_id) = 0;
    virtual void open_gateway_settings(const std::string& domain_name) = 0;
    virtual void open_peer_diagnosis(const std::string& peer_id) = 0;
};
