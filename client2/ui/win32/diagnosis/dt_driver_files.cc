/*
 * Turns what tun_driver_inspect finds at places_ into a level and a text: each missing piece adds
 * a details line and raises red, and the closing text is then chosen by that level.
 */
#include "client2/ui/win32/diagnosis/dt_driver_files.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"

std::string DTDriverFiles::test_name() const
{
    return diag_text_en(IDS_DT_DRIVER_TESTNAME);
}

void DTDriverFiles::run()
{
    cb->set_name(test_name());
    const std::string checking = diag_text(IDS_DT_CONFIG_CURR_3) + ": ";
    cb->set_progress(checking + places_.node);
    cb->set_progress(checking + "tun");
    const tun_driver_state st = tun_driver_inspect(places_);
    // Each entry brings its own line break, so details stay empty when nothing is missing.
    const std::string not_found = "\n\t" + diag_text_en(IDS_DT_CONFIG_RES_1) + ": ";
    std::string details;
    if (!st.node_ok) {
        details += not_found + places_.node;
        raise(DIAG_red);
    }
    if (!st.driver_ok()) {
        details += not_found + st.module_path;
        raise(DIAG_red);
    }
    cb->set_result(result);
    cb->finish(diag_text(result == DIAG_green ? IDS_DT_FIN_OK : IDS_DT_DRIVER_FIN_1_A), details, true);
}
