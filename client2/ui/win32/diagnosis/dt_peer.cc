/*
 * Runs one remote test with a peer and turns the two reports of the answer into a level, details
 * and a closing text. The start arms both timers and registers the listener, then sends the
 * request. The finish is reached only through on_remote_test; the time-out gets there by making up
 * a report and passing it in. The listening_ flag gates the timer and answer handlers, so a late
 * expiry or a second answer returns at its first check. Wording also grades: traffic_code_text
 * raises the level as it picks a text, so the details must be built before the level is read.
 */
#include "client2/ui/win32/diagnosis/dt_peer.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/diagnosis/dt_tunnels.h"
#include "common/log.h"

#include <algorithm>

namespace {

// Traffic test codes that the wording treats apart.
enum : uint16_t {
    TT_timeout = 0,
    TT_cannot_complete = 4,
    TT_ip_mismatch = 9,
};

struct problem_word {
    uint32_t bit;
    uint32_t text;
};

// Table order is line order: 0x05 gives the WARN_1 line, then WARN_3.
constexpr problem_word problem_words[] = {
    {0x01, IDS_DT_PEER_DOM_WARN_1}, {0x02, IDS_DT_PEER_DOM_WARN_2}, {0x04, IDS_DT_PEER_DOM_WARN_3},
    {0x08, IDS_DT_PEER_DOM_WARN_4}, {0x10, IDS_DT_PEER_DOM_WARN_5}, {0x20, IDS_DT_PEER_DOM_WARN_6},
    {0x40, IDS_DT_PEER_DOM_WARN_7},
};

// The progress dots' step: one counter for the life of the program, so a
// new run goes on where the last one stopped.
unsigned progress_step = 0;

// A report as the engine wrote it; one that cannot be read (too short, a
// count larger than its data) stands for a test that could not complete on
// that side. Bytes after the codes are left for later versions to define.
remote_test_rec read_report(const std::string& data, const char* side)
{
    remote_test_rec r;
    try {
        parser p(data);
        remote_test_rec_read(p, r);
    } catch (const parser::err&) {
        log_printf("ui: self-diagnosis: the %s remote test report cannot be read (%zu bytes)\n", side, data.size());
        // The parser may have filled part of the record before it threw, so that part is dropped
        // before the substitute code goes in.
        r = remote_test_rec{};
        r.values = {TT_cannot_complete};
    }
    return r;
}

bool has_code(const remote_test_rec& r, uint16_t code)
{
    return std::find(r.values.begin(), r.values.end(), code) != r.values.end();
}

} // namespace

// The timers are only made here; run starts them. Their callbacks hold this, so neither may stay
// armed once the object is gone.
DTPeer::DTPeer(diag_cb* cb, ui& u, diag_clock& clock, std::string peer_id, uint32_t timeout_ms, uint32_t progress_ms)
    : DiagTestBase(cb), u_(u), peer_id_(std::move(peer_id)),
      timeout_(clock.make_timer(timeout_ms, true, [this] { on_timeout(); })),
      progress_(clock.make_timer(progress_ms, true, [this] { on_progress(); }))
{
}

DTPeer::~DTPeer()
{
    // Covers a test destroyed before its answer: the timers and the listener list would otherwise
    // still point at it.
    stop();
}

void DTPeer::stop()
{
    timeout_->stop();
    progress_->stop();
    // The flag makes stop repeatable: the listener is removed once, although the destructor calls
    // stop again after a finished test.
    if (listening_) {
        listening_ = false;
        ui_del_cb(u_, this);
    }
}

std::string DTPeer::test_name() const
{
    return diag_text(IDS_DIAG_PEER_TESTNAME);
}

void DTPeer::run()
{
    cb->set_name(test_name());
    timeout_->start();
    progress_->start();
    // Flag and listener are set before the request goes out, so an answer finds the test ready to
    // accept it.
    listening_ = true;
    ui_add_cb(u_, this);
    send_start();
}

void DTPeer::send_start()
{
    ui_ipc_send_remote_test_start(u_, peer_id_, test_version);
}

void DTPeer::on_timeout()
{
    if (!listening_)
        return;
    timeout_->stop();
    remote_test_rec r;
    r.values = {TT_timeout};
    bytes report;
    // Written out and parsed again like a real answer, so the time-out shares its path. The same
    // bytes stand for both sides, and both sections show the time-out text.
    remote_test_rec_write(report, r);
    on_remote_test(report, report);
}

void DTPeer::on_progress()
{
    if (!listening_)
        return;
    // The dots run from 0 to 4: after four, (4 + 1) % 5 = 0 gives an empty text, then one dot
    // again.
    progress_step = (progress_step + 1) % 5;
    cb->set_progress(std::string(progress_step, '.'));
}

void DTPeer::on_remote_test(const std::string& report, const std::string& peer_report)
{
    if (!listening_)
        return;
    stop();
    not_eligible_ = false;
    remote_test_rec local = read_report(report, "local");
    remote_test_rec remote = read_report(peer_report, "peer's");
    // A mismatch reported by either side replaces both records, so both sections show just this
    // code, and the adapter bits and other codes are dropped.
    if (has_code(local, TT_ip_mismatch) || has_code(remote, TT_ip_mismatch)) {
        local = remote = remote_test_rec{0, {TT_ip_mismatch}};
    }
    // adapter_config_text only words these bits, so their level has to be raised here.
    if (local.result || remote.result)
        raise(DIAG_yellow);

    std::string details;
    auto* found = u_.find_peer(peer_id_);
    // A peer that has left the model only loses the tunnel part; the reports are still worded.
    if (found) {
        const uint32_t warnings = found->status_bits;
        details += diag_text_en(IDS_INF_TUNNEL);
        if (warnings == 0) {
            details += " " + diag_text_en(IDS_DT_FIN_OK) + "\n\n";
        } else {
            raise(DIAG_yellow);
            details += "\n\t" + tunnel_warning_text(warnings) + "\n";
        }
    }
    auto section = [&](const remote_test_rec& r) {
        details += "\t" + diag_text(IDS_DT_PEER_ADAPTERCONFIG) + ": " + adapter_config_text(r.result);
        details += "\t" + diag_text(IDS_DT_PEER_TRAFFICTEST) + ": " + traffic_test_text(r.values);
    };
    details += diag_text(IDS_DT_PEER_LOCALRESULTS) + ":\n";
    section(local);
    details += diag_text(IDS_DT_PEER_PEERRESULTS) + ": [" + peer_id_ + "]\n";
    section(remote);

    // Must follow both section calls, which raise the level and may set not_eligible_. With codes
    // {65535} and {1}, no adapter bits and no tunnel warnings, a green level stays green and the
    // "NS" text closes the test; a time-out code on either side raises yellow and the general text
    // is used instead.
    uint32_t info = IDS_DT_TUNNELS_FIN_1_A;
    if (result == DIAG_green)
        info = not_eligible_ ? IDS_DT_PEER_TRAFFICTEST_NS : IDS_DT_FIN_OK;
    cb->set_result(result);
    cb->finish(diag_text(info), details, true);
}

std::string DTPeer::adapter_config_text(uint32_t bits) const
{
    std::string lines;
    for (const problem_word& w : problem_words) {
        if (bits & w.bit)
            lines += "\t\t\t" + diag_text_en(w.text) + "\n";
    }
    // With no problem found the OK text stays on the label's line; otherwise the leading line
    // break puts the list below the label.
    if (lines.empty())
        return diag_text_en(IDS_DT_FIN_OK) + "\n";
    return "\n" + lines;
}

std::string DTPeer::traffic_test_text(const std::vector<uint16_t>& codes)
{
    std::string text;
    for (uint16_t code : codes)
        text += traffic_code_text(code) + "\n";
    return text;
}

std::string DTPeer::traffic_code_text(uint16_t code)
{
    switch (code) {
    case TT_timeout:
        raise(DIAG_yellow);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_1);
    case 2:
    case 3:
        raise(DIAG_red);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_2);
    case TT_cannot_complete:
        raise(DIAG_red);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_3);
    case 6:
        raise(DIAG_yellow);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_4);
    case 7:
        raise(DIAG_yellow);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_5);
    case 8:
        raise(DIAG_yellow);
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_6);
    case TT_ip_mismatch: {
        raise(DIAG_red);
        std::string text = diag_text_en(IDS_VPN_E_IP_MISMATCH);
        // Each code takes one line of the details, and traffic_test_text adds the line break that
        // ends it.
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    case 65535:
        // A peer that takes no part in remote tests is not a fault of
        // either side: the test says so and grades nothing.
        not_eligible_ = true;
        return diag_text_en(IDS_DT_PEER_TRAFFICTEST_NS);
    default: // 1 and 5, and codes of later versions
        return diag_text_en(IDS_DT_FIN_OK);
    }
}
