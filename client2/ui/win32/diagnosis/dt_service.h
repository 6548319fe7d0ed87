#pragma once

// The self-diagnosis' test of the engine's service: asks systemd, on the
// system bus, for the state of the engine's unit and words it as the
// service's state. A missing bus or manager, a unit that is not found and a
// failed query all read "Service not found", RED. Synchronous: it finishes
// before run returns, blocking the GUI thread at most for the calls'
// time-out.
//
// The test runs only when the user interface could not reach the engine,
// and it is the first finding that the user reads: a service that is not
// running says first that the engine is not running ("The engine is not
// running - Service not found"). A running service is worded by its state
// alone: the engine is there, only the link to it failed.

#include "client2/ui/diagnosis/diag_test.h"

class DTService final : public DiagTestBase {
public:
    // `call_timeout_ms` bounds each call to systemd.
    explicit DTService(diag_cb* cb, uint32_t call_timeout_ms = 3000) : DiagTestBase(cb), timeout_ms_(call_timeout_ms)
    {
    }
    std::string test_name() const override;
    void run() override;

private:
    uint32_t timeout_ms_;
};
