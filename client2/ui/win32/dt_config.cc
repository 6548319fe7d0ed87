/*
 * Runs the check of the installed programs and reports it through the test's callback. The
 * configuration folder must be found for the check to go on, but it is then only logged; the
 * programs are looked for in folder_.
 */
#include "client2/ui/win32/dt_config.h"

#include "client2/shared/engine_install.h"
#include "client2/ui/diag_ids.h"
#include "client2/ui/diag_text.h"
#include "common/log.h"
#include "platform/file.h"

std::string config_dir_lookup(DiagTestBase* test)
{
    if (test)
        test->cb->set_progress(diag_text(IDS_DT_CONFIG_CURR_1));
    std::string folder;
    // An empty record counts as none and falls through to the service's folder.
    if (read_record(reg_root::local_machine, folder) && !folder.empty())
        return folder;
    if (test)
        test->cb->set_progress(diag_text(IDS_DT_CONFIG_CURR_2));
    return config_service_folder();
}

bool check_file(DiagTestBase& test, const std::string& name, const std::string& folder, uint32_t severity,
                std::string& details)
{
    test.cb->set_progress(diag_text(IDS_DT_CONFIG_CURR_3) + ": " + name);
    if (os_path_kind(folder + "/" + name) == path_kind::file)
        return true;
    details += "\n\t" + diag_text_en(IDS_DT_CONFIG_RES_1) + ": " + name;
    test.raise(severity);
    return false;
}

void DTConfig::run()
{
    cb->set_name(diag_text_en(IDS_DT_CONFIG_TESTNAME));
    const std::string config = config_dir_lookup(this);
    if (config.empty()) {
        raise(DIAG_red);
        cb->set_result(result);
        cb->finish(diag_text(IDS_DT_CONFIG_FIN_1_A), "", true);
        return;
    }
    log_printf("ui: self-diagnosis: engine folder [%s], programs in [%s]\n", config.c_str(), folder_.c_str());
    std::string details;
    bool all = true;
    // check_file stands left of the && so that it runs for the second program even when the first
    // is missing, and the details name both.
    for (const char* name : {"tarnell-2", "tarnell-2-ui"})
        all = check_file(*this, name, folder_, DIAG_red, details) && all;
    // Read only now, after each check has had its chance to raise the level.
    cb->set_result(result);
    cb->finish(diag_text(all ? IDS_DT_CONFIG_FIN_2_A : IDS_DT_CONFIG_FIN_2_B), details, true);
}
