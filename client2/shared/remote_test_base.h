#pragma once

// The reference-counted base of the engine's remote tests; the test classes
// of the peer transport add their operations.

#include "common/refcnt.h"

class remote_test_base : public ref_counted {
public:
    ~remote_test_base() override = default;
    // Runs the test; its report goes to the receiver it was made with.
    virtual void start() = 0;
};
