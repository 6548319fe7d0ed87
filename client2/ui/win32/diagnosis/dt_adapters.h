#pragma once

// The self-diagnosis' adapter test ("Adapters"): lists the machine's
// network adapters with the adapter listing the engine uses and reports the
// product's own (component id exactly "tarnell", the engine's TAP links) by
// connection name, marking each one that is down as disabled (YELLOW). A
// listing that fails, or one without any product adapter ("No adapter
// found", no details), is YELLOW too. Synchronous: it finishes before run
// returns.

#include "client2/ui/diagnosis/diag_test.h"
#include "netdev/netdev_rec.h"

#include <functional>
#include <vector>

class DTAdapters final : public DiagTestBase {
public:
    using listing = std::function<bool(std::vector<netdev_rec>&)>;
    // `list`: the adapter listing; the program's own by default.
    explicit DTAdapters(diag_cb* cb, listing list = {});
    std::string test_name() const override;
    void run() override;

private:
    listing list_;
};
