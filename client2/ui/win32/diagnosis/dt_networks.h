#pragma once

// The self-diagnosis' network test ("Networks"): lists, in id order, the
// networks in which this client is not online (YELLOW). Reads only the
// model; synchronous: it finishes before run returns, and always lets the
// run go on. The walk goes over a copy of the ids and reads each network
// before its progress call, whose message pump may free it: a network
// removed before its turn is not reported.

#include "client2/ui/diagnosis/diag_test.h"

class DTNetworks final : public DiagTestBase {
public:
    DTNetworks(diag_cb* cb, ui& u) : DiagTestBase(cb), u_(u) {}
    std::string test_name() const override;
    void run() override;

private:
    ui& u_;
};
