#pragma once

// The self-diagnosis' server connection test: makes the engine go online
// (disconnect, then login) unless it is online already, and follows the
// session's state texts as progress. Once the state is online for the
// settle time (each new report of it starts the time again) the test ends
// GREEN; when the engine gives up (state 1) it ends RED with the engine's
// last error, and so does the loss of the engine link; either failure ends
// the run. While the engine keeps retrying, the test waits. An account
// whose login password the engine does not hold ends RED at once, with
// nothing sent: the engine would only wait for it.
//
// GUI thread only: the state comes through the `ui` listener, and the
// settle time is a timer of the window's clock, which fires on the GUI
// thread. The test listens only between its run and its finish and leaves
// no timer armed.

#include "client2/ui/diagnosis/diag_clock.h"
#include "client2/ui/diagnosis/diag_test.h"

class DTServerConnection final : public DiagTestBase, public ui_cb {
public:
    DTServerConnection(diag_cb* cb, ui& u, diag_clock& clock, uint32_t settle_ms = 5000);
    ~DTServerConnection() override;

    std::string test_name() const override;
    void run() override;
    void on_set_state(const shared_state& previous) override;
    void on_ipc_dead(bool silent) override;

    bool listening() const { return listening_; }
    bool settling() const { return timer_->active(); }

private:
    void on_timer();
    // Stops listening and ends the test RED, the run with it.
    void fail(const std::string& details);
    void stop();

    ui& u_;
    std::unique_ptr<diag_timer> timer_;
    bool listening_ = false;
};
