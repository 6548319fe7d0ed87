#pragma once

// The message box's choices and arithmetic, apart from its window: what the
// style word asks for, which labels the buttons get, the result codes, and
// where the message, the buttons and the window's edges go once the message
// has been measured. The window (CMessageBoxEx) only applies them. Plain
// functions; msgbox_labels reads the translated texts (GUI thread).

#include <cstdint>
#include <optional>
#include <string>

#include "client2/ui/requests/dialog_result.h"
#include "client2/ui/layout/work_area.h"

// The style word's fields; the low ones keep the values of the system's
// message box.
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_MARKUP = 0x80000000,
};

// Results, as the system's message box gives them (IDOK and the others in
// dialog_result.h), and -1 when no box could be made.
enum : int {
    ID_BOX_FAILED = -1,
};

enum class msgbox_icon { error, question, warning, information, application };

struct msgbox_style {
    uint32_t type = 0;      // bits 0-3
    msgbox_icon icon = msgbox_icon::application;
    int default_button = 1; // 2 with MB_DEFBUTTON2
    bool markup = false;    // bit 31
};

msgbox_style msgbox_decode(uint32_t style);

// The two labels for the button type: given ones win, absent ones take the
// translated defaults (150 "OK", 151 "Cancel", 152 "Yes", 153 "No") where
// the type has them, else stay empty. An empty second label means one
// button.
void msgbox_labels(uint32_t type, const std::optional<std::string>& label1, const std::optional<std::string>& label2,
                   std::string& out1, std::string& out2);

// The box's result for the button type: Yes/No boxes answer 6 and 7 for
// buttons 1 and 2; everything else passes unchanged.
int msgbox_result(uint32_t type, int closed_with);

// The box's template in pixels: the rectangles of its controls in client
// coordinates, from dialog units and the dialog font's base units.
struct msgbox_template {
    int32_t client_width = 0;
    int32_t client_height = 0;
    ui_rect icon, message, check, separator, button1, button2;
};
msgbox_template msgbox_template_px(int32_t base_x, int32_t base_y);

// Where everything goes for a message of best size (best_width x
// best_height) and labels of the given lengths (in UTF-16 units; an empty
// second label hides button 2). The window keeps only the client area above
// the separator, widened and moved by the message's growth; the check-box
// band below the message goes.
struct msgbox_placement {
    ui_rect message;
    int32_t client_width = 0;
    int32_t client_height = 0;
    ui_rect button1, button2;
    bool one_button = false;
};
msgbox_placement msgbox_layout(const msgbox_template& t, int32_t best_width, int32_t best_height, int32_t label1_len,
                               int32_t label2_len);
