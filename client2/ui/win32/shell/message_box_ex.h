#pragma once

// The program's message box: an icon, a read-only rich text that may carry
// mark-up and links, and one or two buttons, sized to its text and centred
// in the primary screen's work area. A link opens through ui_shell_open and
// the box stays; Escape and the caption's close button end it with 2.
// Results are those of the system's message box (see
// client2/ui/requests/msgbox_layout.h). GUI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "client2/ui/text/markup.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CxRichEditCtrl;
class QLabel;
class QPushButton;

class CMessageBoxEx final : public ui_dialog {
    Q_OBJECT
public:
    struct options {
        std::string caption;
        std::string message;
        std::string label1;
        std::string label2; // empty: one button
        msgbox_icon icon = msgbox_icon::application;
        int default_button = 1;
        bool markup = false;
    };

    CMessageBoxEx(QWidget* owner, options opts);

    // Builds the controls and lays them out.
    bool OnInitDialog() override;

    CxRichEditCtrl* message_control() const { return message_; }
    QPushButton* button(int n) const { return n == 1 ? button1_ : button2_; }
    msgbox_icon icon() const { return opts_.icon; }

private:
    void on_link(int cp_min, int cp_max);

    options opts_;
    markup_link_map links_;
    QLabel* icon_ = nullptr;
    CxRichEditCtrl* message_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
};

// Runs the box modally and returns its result: 1 or 2 (6 or 7 for a Yes/No
// box) by the button that closed it, 2 (7) for Escape or the close button,
// -1 when no box can be made. An absent caption is text 149, absent labels
// the type's defaults; an empty one stays empty.
int show_message_box(const std::string& message, uint32_t style, const std::optional<std::string>& caption = {},
                     const std::optional<std::string>& label1 = {}, const std::optional<std::string>& label2 = {});
