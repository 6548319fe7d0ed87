#pragma once

// The main window's status line and the user's presence status: the
// label's text (the state record's line, or the user's own status while
// online), the radio mark of a Status popup and the status commands, which
// the menu bar and the tray menu share. The main window owns one.
// GUI thread only.

#include "client2/ui/main_window/status_texts.h"

#include <cstdint>
#include <string>

class CxStatic;
class QMenu;
class main_dialogs;
class main_window_ops;
class ui;
class win32_config;
class win32_state;

class main_status final {
public:
    // `window` owns the custom status dialog.
    main_status(main_window_ops& window, ui& u, win32_config& cfg, win32_state& sta, main_dialogs& dialogs,
                CxStatic& label);
    main_status(const main_status&) = delete;
    main_status& operator=(const main_status&) = delete;

    // Refreshes the status label; `out` receives its text.
    void update(std::string* out = nullptr);
    // The status commands 32793 to 32796; false for any other id.
    bool on_command(uint32_t id);
    // The radio mark of a Status popup on the current status.
    void check_item(QMenu* popup);

private:
    main_window_ops& window_;
    ui& u_;
    win32_config& cfg_;
    win32_state& sta_;
    main_dialogs& dialogs_;
    CxStatic& label_;
    status_line line_;
};
