#include "client2/ui/win32/controls/window_settle.h"

#include <QEvent>
#include <QWidget>

window_settle::window_settle(QWidget* window, std::function<void()> settled)
    : window_(window), settled_(std::move(settled))
{
    timer_.setSingleShot(true);
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, [this] { settled_(); });
    window_->installEventFilter(this);
}

window_settle::~window_settle() { window_->removeEventFilter(this); }

void window_settle::flush()
{
    if (!timer_.isActive())
        return;
    timer_.stop();
    settled_();
}

bool window_settle::eventFilter(QObject* watched, QEvent* e)
{
    // Placing a hidden window (before it is first shown) is the program's
    // own doing, not the user's.
    if (watched == window_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) && window_->isVisible())
        timer_.start();
    return false;
}
