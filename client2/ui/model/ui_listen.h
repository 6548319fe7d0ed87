#pragma once

// A window's registration with the `ui`: its listener and, for a request
// dialog, the `ui`'s one acknowledgement receiver. Every window that
// follows engine events holds one: `start` at the end of its opening,
// `stop` when its window is destroyed; the destructor stops too, so a
// window deleted without a modal end leaves nothing registered. Both are
// idempotent. GUI thread only.
//
// Stopping clears the acknowledgement receiver only while it is still this
// window's: a window registered later keeps its own.

class ui;
class ui_cb;
class ui_ack_cb;

class ui_listen {
public:
    ui_listen() = default;
    ~ui_listen() { stop(); }
    ui_listen(const ui_listen&) = delete;
    ui_listen& operator=(const ui_listen&) = delete;

    // Adds `cb` to the listeners and, when given, makes `ack` the
    // acknowledgement receiver (ui_set_ack_cb logs it).
    void start(ui& u, ui_cb* cb, ui_ack_cb* ack = nullptr);
    void stop();
    bool active() const { return u_ != nullptr; }

private:
    ui* u_ = nullptr;
    ui_cb* cb_ = nullptr;
    ui_ack_cb* ack_ = nullptr;
};
