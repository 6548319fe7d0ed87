#pragma once

// The self-diagnosis' driver test ("Driver"). The engine's adapters are TAP
// links of the running kernel, so there are no driver files to compare:
// the test checks the device node /dev/net/tun and that the tun driver is
// loaded, built in or loadable for the running kernel. Each missing piece
// is a "File not found" details line and RED. Synchronous: it finishes
// before run returns.

#include "client2/ui/diagnosis/diag_test.h"
#include "platform/tun_driver.h"

class DTDriverFiles final : public DiagTestBase {
public:
    // `places`: where the node, sysfs and the module lists are read.
    explicit DTDriverFiles(diag_cb* cb, tun_driver_places places = {}) : DiagTestBase(cb), places_(std::move(places))
    {
    }
    std::string test_name() const override;
    void run() override;

private:
    tun_driver_places places_;
};
