/*
 * Locates the engine's configuration folder, judges its kind, owner and mode, then looks for two
 * program files. The helpers report progress through the test they are given, and the checks add
 * their findings to one shared details string and raise the test's level. DTConfig::run calls them
 * in order and picks one closing text from what they return.
 */
#include "client2/ui/win32/diagnosis/dt_config.h"

#include "client2/shared/engine_install.h"
#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/local_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

std::string config_dir_lookup(DiagTestBase* test)
{
    // With a null test the lookup is the same, only without progress.
    if (test)
        test->cb->set_progress(diag_text(IDS_DT_CONFIG_CURR_1));
    std::string folder;
    // A record that can be read but is empty counts as unset and falls through to the service's
    // folder.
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
    // A folder of that name, or a path whose kind cannot be told, also counts as not found.
    if (os_path_kind(folder + "/" + name) == path_kind::file)
        return true;
    details += "\n\t" + diag_text_en(IDS_DT_CONFIG_RES_1) + ": " + name;
    test.raise(severity);
    return false;
}

config_folder_state check_config_folder(DiagTestBase& test, const std::string& folder, uint32_t own_uid,
                                        std::string& details)
{
    test.cb->set_progress(diag_text(IDS_DT_CONFIG_CURR_3) + ": " + folder);
    switch (os_path_kind(folder)) {
    case path_kind::missing:
        // The engine makes it at its first start.
        return config_folder_state::fine;
    case path_kind::unknown:
        // Closed to this user: private, whoever owns it.
        log_printf("ui: self-diagnosis: cannot look at [%s]: %s\n", folder.c_str(), strerror(errno));
        return config_folder_state::fine;
    case path_kind::folder:
        break;
    default:
        details += "\n\t" + diag_text_en(IDS_DT_CONFIG_NOT_FOLDER) + ": " + folder;
        test.raise(DIAG_red);
        return config_folder_state::unusable;
    }
    uint32_t uid = 0;
    unsigned mode = 0;
    if (!os_path_owner(folder, uid, mode))
        return config_folder_state::fine;
    // Both conditions must hold: mode 0700 & 077 is 0 and passes, while 0750 & 077 leaves 050, so
    // even a root-owned folder is reported.
    if ((uid == 0 || uid == own_uid) && (mode & 077) == 0)
        return config_folder_state::fine;
    char mode_text[8];
    snprintf(mode_text, sizeof mode_text, "%04o", mode);
    details += "\n\t" + diag_text_en(IDS_DT_CONFIG_NOT_PRIVATE) + ": " + folder + " (" + local_user_name(uid) + ", " +
               mode_text + ")";
    test.raise(DIAG_yellow);
    return config_folder_state::not_private;
}

DTConfig::DTConfig(diag_cb* cb, std::string program_folder)
    : DiagTestBase(cb), folder_(std::move(program_folder)), own_uid_(geteuid())
{
}

std::string DTConfig::test_name() const
{
    return diag_text_en(IDS_DT_CONFIG_TESTNAME);
}

void DTConfig::run()
{
    cb->set_name(test_name());
    const std::string config = config_dir_lookup(this);
    // Without a folder the run ends here, before the programs are looked for.
    if (config.empty()) {
        raise(DIAG_red);
        cb->set_result(result);
        cb->finish(diag_text(IDS_DT_CONFIG_FIN_1_A), "", true);
        return;
    }
    log_printf("ui: self-diagnosis: engine folder [%s], programs in [%s]\n", config.c_str(), folder_.c_str());
    std::string details;
    const config_folder_state state = check_config_folder(*this, config, own_uid_, details);
    bool all = true;
    for (const char* name : {"tarnell-2", "tarnell-2-ui"})
        all = check_file(*this, name, folder_, DIAG_red, details) && all;
    uint32_t info = IDS_DT_CONFIG_FIN_2_A;
    // A missing program outranks the folder's state in the closing text. With a program missing
    // and a folder of mode 0750, the text is IDS_DT_CONFIG_FIN_2_B, and the folder's finding
    // appears only in the details.
    if (!all)
        info = IDS_DT_CONFIG_FIN_2_B;
    else if (state == config_folder_state::unusable)
        info = IDS_DT_CONFIG_FIN_1_A;
    else if (state == config_folder_state::not_private)
        info = IDS_DT_CONFIG_NOT_PRIVATE;
    cb->set_result(result);
    cb->finish(diag_text(info), details, true);
}
