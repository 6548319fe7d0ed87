#pragma once

// Holds the engine link's writer from a pass of the main window over the
// model's changes until the pass has been painted. A pass over a large
// change sends a request per new peer (its statistics subscription); each
// is a system call of the link's worker and a wake-up of the engine. Where
// the three share a processor, they would run before the paint and hold it
// up. Held, the requests wait in the queue, in their order, and leave
// together once the paint is done: the first event-loop turn after the
// view's next paint releases the link. A view that is not shown releases it
// on the first turn after the pass, and one that is not painted (changes
// out of sight, a minimised window) after one frame's time.
//
// GUI thread only.

#include <QObject>
#include <QTimer>

class QWidget;
class ipc_peer;

class link_paint_hold final : public QObject {
public:
    // A frame at 60 Hz: how long a pass holds the link when nothing paints.
    static constexpr int frame_ms = 16;

    link_paint_hold(ipc_peer& link, QWidget& view);
    ~link_paint_hold() override;
    link_paint_hold(const link_paint_hold&) = delete;
    link_paint_hold& operator=(const link_paint_hold&) = delete;

    // Holds the link until the view's next paint; a held link stays held
    // once, whatever the number of passes before the paint.
    void hold();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void release();

    ipc_peer& link_;
    QWidget& view_;
    QTimer timer_;
    bool held_ = false;
};
