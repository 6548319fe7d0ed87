#pragma once

// The self-diagnosis' tests and the window that runs them meet through two
// interfaces: a test derives from DiagTestBase, and reports through the
// window's diag_cb. The window knows nothing of what a test checks.
//
// Everything runs on the GUI thread. A test's name is known before it runs
// (test_name), so that the report names a test that a stopped run did not
// reach. A test calls set_name first (with that name), then
// set_progress any number of times, then set_result with its level, and
// finish exactly once, last; a synchronous test does it all inside run, an
// asynchronous one returns from run and finishes later from its own event
// or timer callbacks. The window pumps the message queue inside each call,
// so engine events (and model changes) may be dispatched in the middle of a
// test.

#include "client2/ui/model/ui.h"

#include <cstdint>
#include <string>

// Result levels; a test only ever raises its level, the worst one met wins.
// The level is also the index of the result's icon; 3 marks the row of the
// running test.
enum : uint32_t {
    DIAG_green = 0,
    DIAG_yellow = 1,
    DIAG_red = 2,
    DIAG_running = 3,
};

class diag_cb {
public:
    virtual ~diag_cb() = default;
    virtual void set_name(const std::string& name) = 0;
    virtual void set_progress(const std::string& text) = 0;
    // `info` is the final text of the test's row; non-empty `details` get a
    // "Details" link. With go_on false the run ends after this test.
    virtual void finish(const std::string& info, const std::string& details, bool go_on) = 0;
    virtual void set_result(uint32_t code) = 0;
};

class DiagTestBase : public ui_ack_cb {
public:
    explicit DiagTestBase(diag_cb* cb) : cb(cb) {}
    void on_ack(uint8_t, uint32_t) override {}
    // The name its row and the report show, in the language of the moment.
    virtual std::string test_name() const = 0;
    virtual void run() = 0;

    // Raises the level to at least `level`.
    void raise(uint32_t level)
    {
        if (result < level)
            result = level;
    }

    // The window whose run this test reports to.
    diag_cb* cb;
    // Set to DIAG_green by the window right before run.
    uint32_t result = DIAG_green;
};
