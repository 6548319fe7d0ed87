#pragma once

// The program's settings object: ui_config with the nine keys of the
// Windows part (the single-instance lock and refresh names and the engine's
// pipe, read but never saved; taskbar choices; the custom peer command; the
// chat sound), the chat colour defaults, the platform word, the program's
// version and the fields that only the command line sets.

#include "client2/ui/model/ui_config.h"

#include <cstdint>
#include <string>

class win32_config : public ui_config {
public:
    win32_config();

    std::u16string app_lock = u"Tarnell2.Running";     // Sys.AppLock
    std::u16string app_refresh = u"Tarnell2.Refresh";  // Sys.AppRefresh
    std::u16string ipc_pipe = u"\\\\.\\pipe\\Tarnell2.Rpc"; // Sys.IpcPipe
    uint32_t pipe_timeout = 5;          // seconds; the command line's
    bool no_splash = false;             // the command line's
    bool auto_start = false;            // the command line's: no message boxes
    bool quiet = false;                 // the command line's
    bool taskbar = true;                // Gui.Taskbar
    bool peer_taskbar = false;          // Gui.PeerTaskbar
    std::u16string cust_act_txt;        // Gui.CustActTxt
    std::u16string cust_act_cmd;        // Gui.CustActCmd: a label template, see lbl_command_argv
    bool chat_taskbar = true;           // Chat.Taskbar
    std::u16string chat_sound_file;     // Chat.SoundFile
};
