#pragma once

// x11_window_gate: keeps a top-level window's maps in the order that the
// X11 window manager can follow, without ever holding the GUI thread.
//
// The manager maps and withdraws a window some moments after the program
// maps or unmaps it, and a change that comes to it before it is done with
// the one before is taken for part of that one: a window hidden and shown
// again within a moment (Escape, then a message that brings it up) ended
// withdrawn by openbox while Qt took it for shown. As ICCCM asks of a
// client that reuses a window, a show waits until the manager has let the
// window go (its WM_STATE gone or Withdrawn) and has taken up or dropped
// the map sent before. The wait is on the manager's notices (PropertyNotify
// of WM_STATE, MapNotify, UnmapNotify) as Qt's event loop reads them: the
// show is held back and carried out once the manager is done, the last
// request winning, or once the limit (2 s) passed without it. Where the
// notices cannot tell that the manager is done (it drops a map with a hide
// behind it unseen; its WM_STATE goes before the rest of its withdrawal),
// the gate asks the manager a question that it answers in turn, EWMH's
// _NET_REQUEST_FRAME_EXTENTS for a window of the gate's own.
//
// A hide goes out at once, so Qt's idea of the window (isVisible) follows
// the request as callers expect. A manager that writes WM_STATE withdraws
// a window on the hide's ICCCM notice also when a map came to it before;
// one that writes none may map the window after the hide and keep it, so
// the window is withdrawn again then.
//
// Not every map goes through the gate: Qt maps a window itself as it
// leaves the minimised state (showNormal of a window hidden while
// minimised: one that the manager minimised into the tray, brought back),
// also while the window's show is held here, and the manager then puts it
// on the screen while Qt takes it for hidden. A close then sent nothing
// (Qt's hide of a window it takes for hidden does not unmap it) and the
// window stayed. The window tells the gate of such a map, which counts as
// one on its way; a hide of a window that Qt took for hidden withdraws it
// when such a map is on its way or it is mapped; and a held show goes out
// once the window is on the screen with no map on its way, as the show
// changes nothing at the server then, only Qt's idea of the window; no map
// of that show is waited for afterwards (none comes).
//
// Some managers (minimal or tiling ones, a hung one) map a window without
// ever writing WM_STATE. A window learns that from its own maps: when the
// window was mapped and no WM_STATE has come a quarter second later, the
// map state stands for the manager's from then on (mapped for taken up,
// unmapped for let go), so later shows and hides do not wait at all. A
// WM_STATE written later (another manager) is taken up again.
//
// Nothing is held off X11, for a window that bypasses the manager
// (override-redirect), with no manager running, or for a modal run, whose
// show Qt's own modal loop needs at once. Owned by its window; GUI thread
// only.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class QWidget;

class x11_window_gate final : public QObject {
public:
    // `show` carries out a show that was held back: the window's own
    // setVisible(true), which asks may_show again.
    x11_window_gate(QWidget* window, std::function<void()> show);
    ~x11_window_gate() override;
    x11_window_gate(const x11_window_gate&) = delete;
    x11_window_gate& operator=(const x11_window_gate&) = delete;

    // Before the window is mapped: true when it may be now; otherwise the
    // show is held back and `show` is called when it may.
    bool may_show();
    // After the window was mapped (Qt sent the map to the manager).
    void shown();
    // After Qt mapped the hidden window by itself, as it left the
    // minimised state.
    void mapped_by_qt();
    // After a hide went out: a show held back is dropped. `was_shown`:
    // Qt had the window shown, so its own unmap went out; otherwise a
    // window that is on the screen all the same is withdrawn.
    void hidden(bool was_shown);

    // Whether a show is held back.
    bool show_held() const { return held_; }
    // Whether the window has learnt that its manager writes no WM_STATE.
    bool manager_writes_no_state() const { return writes_ == writes::no; }

    // The limits in milliseconds; a test may shorten or lengthen them.
    void set_limit_ms(int ms) { limit_.setInterval(ms); }
    void set_learn_ms(int ms) { learn_.setInterval(ms); }

    // From the native event filter: the manager's notices of the window.
    void on_wm_state();
    void on_map();
    void on_unmap();
    // The manager has answered its `answered`-th question.
    void on_manager_answer(uint64_t answered);

    // The window's class, for the log.
    const char* name() const;

private:
    enum class writes { unknown, yes, no };

    void track();
    void map_taken();
    void withdraw_if_hidden();
    void release_if_done();
    bool done_with_window();
    void on_limit();
    void on_learn();

    QWidget* window_;
    std::function<void()> show_;
    uint32_t xid_ = 0;
    writes writes_ = writes::unknown;
    // A map sent that the manager has not yet taken up.
    bool map_on_way_ = false;
    // The manager mapped the window and has not yet said whether it
    // writes WM_STATE.
    bool map_seen_ = false;
    // The question sent after a hide while a map was on its way, 0 when
    // none waits for its answer.
    uint64_t ping_no_ = 0;
    // The question sent once a held show found the manager done with the
    // window, 0 when none waits for its answer.
    uint64_t settle_ping_ = 0;
    bool held_ = false;
    bool forced_ = false;
    // The show let through found the window on the screen already.
    bool on_screen_at_show_ = false;
    QTimer limit_;
    QTimer learn_;
};
