#pragma once

// Proof that the GUI thread has handled every event posted to it so far:
// a call posted behind them runs only after them, so once it has run,
// whatever they were going to do is done, and whatever they did not do
// will not happen. For tests that check that something did NOT follow.

#include <QCoreApplication>
#include <QTest>

#include <memory>

// Posts the call and turns the event loop until it ran, at most `ms`.
inline bool event_round_trip(int ms = 5000)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *ran; }, ms);
}
