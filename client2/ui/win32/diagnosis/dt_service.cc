/*
 * Opens a connection to systemd, queries the engine's unit and turns the outcome into a closing
 * text. A failure in either step, or a unit whose load state is "not-found", leads to one shared
 * early finish; otherwise diag_service_word supplies the state's word.
 */
#include "client2/ui/win32/diagnosis/dt_service.h"

#include "client2/shared/engine_install.h"
#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/diagnosis/diag_words.h"
#include "common/log.h"
#include "platform/systemd_manager.h"

namespace {

// The final text, led by "The engine is not running".
std::string without_engine(const std::string& info)
{
    return diag_text_en(IDS_DT_SERVICE_NO_ENGINE) + " - " + info;
}

} // namespace

std::string DTService::test_name() const
{
    return diag_text_en(IDS_DT_SERVICE_TESTNAME);
}

void DTService::run()
{
    cb->set_name(test_name());
    cb->set_progress(diag_text(IDS_DT_SERVICE_CURR_1));
    systemd_manager mgr;
    // One error value serves both steps: a failed open skips the query and keeps its code for the
    // check below.
    int err = mgr.open(timeout_ms_);
    cb->set_progress(diag_text(IDS_DT_SERVICE_CURR_2));
    systemd_unit_state unit;
    if (err == 0) {
        cb->set_progress(diag_text(IDS_DT_SERVICE_CURR_3));
        err = mgr.unit_state(service_unit, unit);
    }
    if (err != 0 || unit.load_state == "not-found") {
        if (err != 0)
            log_printf("ui: self-diagnosis: service %s: %s\n", service_unit, mgr.last_error().c_str());
        else
            log_printf("ui: self-diagnosis: service %s not found\n", service_unit);
        raise(DIAG_red);
        cb->set_result(result);
        cb->finish(without_engine(diag_text(IDS_DT_SERVICE_FIN_2_A)), "", true);
        return;
    }
    const uint32_t word = diag_service_word(unit, result);
    std::string info = diag_text_en(IDS_DT_SERVICE_FIN_1_A) + (word ? diag_text_en(word) : std::string());
    // A word of 0 adds no state text above, and still gets the lead here because it is not the
    // running word.
    if (word != IDS_DT_SERVICE_STATUS_RUNNING)
        info = without_engine(info);
    cb->set_result(result);
    cb->finish(info, "", true);
}

