#pragma once

// Tells a window once its moves and resizes have come to rest. The window
// manager reports each step of a move or resize that the user makes, but
// X11 has no message for its end; a window that saves its place (a chat
// window, a peer window) would otherwise write its state at every step.
// The helper watches the window's move and resize events while it is
// shown and calls back once none has come for the settle time, a short
// single-shot timer. A member of its window; GUI thread only. The callback
// may hide or move the window.

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class window_settle final : public QObject {
public:
    window_settle(QWidget* window, std::function<void()> settled);
    ~window_settle() override;

    // The settle time in milliseconds (500 unless set).
    void set_delay(int ms) { timer_.setInterval(ms); }
    int delay() const { return timer_.interval(); }

    // Whether a move or resize waits for its rest.
    bool pending() const { return timer_.isActive(); }
    // Calls back at once when a move or resize waits; a test's step.
    void flush();
    // Forgets a waiting move or resize (the window saves its place itself).
    void cancel() { timer_.stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* window_;
    std::function<void()> settled_;
    QTimer timer_;
};
