#pragma once

// CxTabCtrl: a tab widget that paints itself: slanted tabs (12 pixels of
// padding beside a tab's text, 3 above and below), drawn from the last to
// the first with the selected one last and without the frame line under it,
// over a one-pixel frame in the shadow colour around the white page area.
// The page area is the whole inside of that frame (the system's page area
// grown by 3 pixels at the left, right and bottom and 2 at the top).
//
// A leave check, when set, is asked before the current tab changes by a
// click, the arrow keys on the tab row, Ctrl+Tab and Ctrl+Shift+Tab, a tab's
// mnemonic or SetCurSel; a refusal keeps the tab, the shown page and the
// change signals as they were. The wheel does not switch tabs. Code that
// must honour the check changes tabs through SetCurSel (QTabWidget's
// setCurrentIndex does not ask). GUI thread only.

#include <QTabWidget>

#include "client2/ui/win32/controls/cx_leave_check.h"

class QKeyEvent;
class QPaintEvent;
class cx_tab_bar;

class CxTabCtrl final : public QTabWidget {
    Q_OBJECT
public:
    explicit CxTabCtrl(QWidget* parent = nullptr);
    ~CxTabCtrl() override;

    void set_leave_check(cx_leave_check check) { leave_check_ = std::move(check); }

    // Selects the tab, as a click on it would; false when the check refused.
    bool SetCurSel(int index);

    // The bottom of the tab row (exclusive), in the control's coordinates:
    // the frame's top line lies one pixel above it.
    int tab_row_bottom() const;
    // The area the pages fill, in the control's coordinates.
    QRect page_rect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class cx_tab_bar;

    // Whether the current tab may give way to `index`.
    bool allow_change(int index) const;

    cx_leave_check leave_check_;
    cx_tab_bar* bar_;
};
