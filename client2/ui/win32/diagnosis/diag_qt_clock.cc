/*
 * Supplies timers that fire from the thread's Qt event loop, and pauses that run a nested loop, so
 * timers keep firing during a pause.
 */
#include "client2/ui/win32/diagnosis/diag_qt_clock.h"

#include <QEventLoop>
#include <QTimer>

namespace {

class qt_timer final : public diag_timer {
public:
    qt_timer(uint32_t interval_ms, bool repeat, std::function<void()> fire)
    {
        timer_.setInterval(int(interval_ms));
        timer_.setSingleShot(!repeat);
        // The connection ends with timer_, so fire is not called once this object is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<diag_timer> diag_qt_clock::make_timer(uint32_t interval_ms, bool repeat, std::function<void()> fire)
{
    return std::make_unique<qt_timer>(interval_ms, repeat, std::move(fire));
}

void diag_qt_clock::pause(uint32_t ms)
{
    // Zero returns without running the loop, so no pending event is handled.
    if (ms == 0)
        return;
    // The window stays painted and answers while the text is read.
    QEventLoop wait;
    QTimer::singleShot(int(ms), &wait, &QEventLoop::quit);
    wait.exec();
}
