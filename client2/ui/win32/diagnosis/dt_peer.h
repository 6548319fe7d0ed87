#pragma once

// The self-diagnosis' peer test ("Peer"), the one test of the window's peer
// mode: asks the engine for a remote test with one peer (remote_test_start)
// and words the two reports of the answer (ev_remote_test), this client's
// and the peer's, each with its adapter configuration problems and its
// traffic test codes, after the tunnel warnings that the model holds for
// the peer. Asynchronous: run returns at once, and the test finishes from
// the answer or from its time-out, exactly once either way.
//
// GUI thread only. The time-out and the progress dots are timers of the
// window's clock, which fire on the GUI thread, so their expiries and the
// answer are never
// handed between threads: whichever comes first stops the other two (the
// test leaves the `ui`'s listeners and stops both timers) before it words
// anything. The first ev_remote_test after the start is the answer; a
// report that cannot be read is that side's "Cannot complete test".

#include "client2/ui/diagnosis/diag_clock.h"
#include "client2/ui/diagnosis/diag_test.h"

#include <cstdint>
#include <string>
#include <vector>

class DTPeer final : public DiagTestBase, public ui_cb {
public:
    // `timeout_ms`: how long the answer may take; `progress_ms`: the pace of
    // the progress dots.
    DTPeer(diag_cb* cb, ui& u, diag_clock& clock, std::string peer_id, uint32_t timeout_ms = 15000,
           uint32_t progress_ms = 500);
    ~DTPeer() override;

    std::string test_name() const override;
    void run() override;
    void on_remote_test(const std::string& report, const std::string& peer_report) override;

    bool listening() const { return listening_; }
    bool timers_active() const { return timeout_->active() || progress_->active(); }

    // The remote test version that the request asks for.
    static constexpr uint16_t test_version = 1;

    // The details' wording of one report; traffic_code_text raises the level.
    std::string adapter_config_text(uint32_t bits) const;
    std::string traffic_test_text(const std::vector<uint16_t>& codes);
    std::string traffic_code_text(uint16_t code);

private:
    void send_start();
    void on_timeout();
    void on_progress();
    void stop();

    ui& u_;
    std::string peer_id_;
    std::unique_ptr<diag_timer> timeout_;
    std::unique_ptr<diag_timer> progress_;
    bool listening_ = false;
    // The answer named a side that takes no part in remote tests.
    bool not_eligible_ = false;
};
