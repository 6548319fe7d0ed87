#pragma once

// The self-diagnosis' test of the engine's service: asks systemd, on the
// system bus, for the state of the engine's unit and words it as the
// service's state. A missing bus or manager, a unit that is not found and a
// failed query all read "Service not found", RED. Synchronous: it finishes
// before run returns, blocking the GUI thread at most for the calls'
// time-out.

#include "client2/ui/diag_test.h"

class DTService final : public DiagTestBase {
public:
    // `call_timeout_ms` bounds each call to systemd.
    explicit DTService(diag_cb* cb, uint32_t call_timeout_ms = 3000) : DiagTestBase(cb), timeout_ms_(call_timeout_ms)
    {
    }
    void run() override;

private:
    uint32_t timeout_ms_;
};
