#pragma once

// The self-diagnosis' real clock: QTimers of the GUI thread's event loop,
// and pauses that turn that loop meanwhile.

#include "client2/ui/diagnosis/diag_clock.h"

class diag_qt_clock final : public diag_clock {
public:
    std::unique_ptr<diag_timer> make_timer(uint32_t interval_ms, bool repeat, std::function<void()> fire) override;
    void pause(uint32_t ms) override;
};
