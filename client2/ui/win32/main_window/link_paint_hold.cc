#include "client2/ui/win32/main_window/link_paint_hold.h"

#include "client2/ui/model/ipc_peer.h"

#include <QEvent>
#include <QWidget>

link_paint_hold::link_paint_hold(ipc_peer& link, QWidget& view) : link_(link), view_(view)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { release(); });
    view_.installEventFilter(this);
}

link_paint_hold::~link_paint_hold()
{
    // What waits goes out: the link outlives the window.
    release();
}

void link_paint_hold::hold()
{
    if (!held_) {
        held_ = true;
        link_.hold();
    }
    // A later pass before the paint keeps the time it was given.
    if (!timer_.isActive())
        timer_.start(view_.isVisible() ? frame_ms : 0);
}

bool link_paint_hold::eventFilter(QObject* watched, QEvent* e)
{
    // The paint runs after this returns: the timer's turn comes after it.
    if (held_ && watched == &view_ && e->type() == QEvent::Paint)
        timer_.start(0);
    return false;
}

void link_paint_hold::release()
{
    timer_.stop();
    if (!held_)
        return;
    held_ = false;
    link_.release();
}
