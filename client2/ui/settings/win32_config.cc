#include "client2/ui/settings/win32_config.h"

#include "client2/shared/cfg_wstring.h"
#include "platform/file_version.h"
#include "platform/os_version.h"

win32_config::win32_config()
{
    file_version_read(own_version.data());
    // The word the engine sends too: the kernel's, in place of the 32-bit
    // program's question whether it runs on a 64-bit system.
    platform = os_kernel_get().platform;

    colors.log_back = 0xFFFFFF;
    colors.log_self1 = 0xC0AC90;
    colors.log_self2 = 0xF03B09;
    colors.log_peer1 = 0x90C090;
    colors.log_peer2 = 0x08A408;
    colors.log_system1 = 0xACACAC;
    colors.log_system2 = 0x909090;
    colors.log_network1 = 0xACACAC;
    colors.log_network2 = 0x0B096F;
    colors.log_history = 0x378793;
    colors.msg_back = 0xFFFFFF;
    colors.msg_fore = 0;

    // The three names are read from either file but never saved, so they
    // last only in the override file.
    auto read_only = [](std::u16string& target) {
        return cfg_bind_list([&target](const std::string& v) { cfg_wstring_parse(target, v); }, nullptr);
    };
    auto saved = [](std::u16string& target) {
        return cfg_bind_list([&target](const std::string& v) { cfg_wstring_parse(target, v); },
                             [&target](uint32_t i, std::string& out) { return cfg_format_wstring(target, i, out); });
    };
    table["Sys.AppLock"] = read_only(app_lock);
    table["Sys.AppRefresh"] = read_only(app_refresh);
    table["Sys.IpcPipe"] = read_only(ipc_pipe);
    table["Gui.Taskbar"] = cfg_bind_bool(taskbar);
    table["Gui.PeerTaskbar"] = cfg_bind_bool(peer_taskbar);
    table["Gui.CustActTxt"] = saved(cust_act_txt);
    table["Gui.CustActCmd"] = saved(cust_act_cmd);
    table["Chat.Taskbar"] = cfg_bind_bool(chat_taskbar);
    table["Chat.SoundFile"] = saved(chat_sound_file);
}
