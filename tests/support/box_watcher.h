#pragma once

// Answers the program's message boxes as they come up in a window test:
// each box that becomes the active modal window is recorded as
// "<caption>|<text>" and closed with its first button, or with the button
// that `buttons` names for it. Header only; link ui_win32.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/shell/message_box_ex.h"

#include <QApplication>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class box_watcher {
public:
    std::vector<std::string> boxes;
    // Per box: whether it had a second button (a question).
    std::vector<bool> questions;
    // Per box: its icon.
    std::vector<msgbox_icon> icons;
    // The button (1 or 2) that closes each coming box in turn; 1 once empty.
    std::deque<int> buttons;
    // Called while a box is up, before it is closed.
    std::function<void()> during;

    box_watcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget());
            if (!box || box == last_.data())
                return;
            last_ = box;
            boxes.push_back(box->windowTitle().toStdString() + "|" +
                            box->message_control()->GetText().toStdString());
            questions.push_back(box->button(2) && !box->button(2)->isHidden());
            icons.push_back(box->icon());
            if (during)
                during();
            int b = 1;
            if (!buttons.empty()) {
                b = buttons.front();
                buttons.pop_front();
            }
            box->button(b)->click();
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
    QPointer<CMessageBoxEx> last_;
};
