#pragma once

// CDialogPage: the base of the pages of a dialog that shows one of several
// pages at a time (the sheet): the gateway settings dialog's two pages and
// the Preferences window's. A page is a child dialog on the page colour
// (CxTabPage) that the sheet makes from the page's own template, places in
// its page area, and shows or hides as the user switches pages.
//
//   can_leave  whether the page may be left (another page selected or the
//              sheet confirmed); the base answers true. A page that refuses
//              has shown why (its error balloon).
//   OnOK       does nothing. A page whose values are stored overrides it
//              with the storing, never ending anything; the sheet calls it
//              when it is confirmed. Enter inside a page changes nothing:
//              it never reaches a page's OnOK, so a Cancel of the sheet
//              after it leaves nothing stored.
//   OnCancel   Escape inside a page ends the sheet with IDCANCEL.
//
// page_sheet is the sheet's side of it: the pages are children of the
// sheet at its page rectangle, above the other children; only the shown
// page is visible and enabled; the shown page is asked can_leave before
// another page is shown or the sheet is confirmed; on confirmation the
// pages' OnOK run in the sheet's order; when the sheet goes, each page's
// OnDestroy runs once. GUI thread only.

#include "client2/ui/win32/controls/cx_tab_page.h"

#include <QRect>

#include <vector>

class CDialogPage : public CxTabPage {
    Q_OBJECT
public:
    CDialogPage(uint32_t template_id, QWidget* sheet);

    virtual bool can_leave() { return true; }

    void OnOK() override {}
    void OnCancel() override;

    // The ui_dialog that holds the page, or null.
    ui_dialog* sheet() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// Places a control that the template kinds do not make (a link, a list, a
// tab control) on the dialog at its rectangle in dialog units, with its
// control id; the control, for chaining.
QWidget* dlg_place(ui_dialog& dlg, QWidget* control, uint32_t id, int x, int y, int cx, int cy);

class page_sheet {
public:
    // Initialises the page (once), places it at `area` (the sheet's
    // coordinates) above the sheet's other children, hidden and disabled.
    void add(CDialogPage* page, const QRect& area);

    // Shows page `index` after the shown page agreed to be left; false (the
    // shown page stays) when it refused or there is no such page. Showing
    // the page already shown asks nothing.
    bool select(int index);
    // Shows page `index` without asking (the sheet's first page, or a page
    // that must show a fault).
    void show(int index);

    int current() const { return current_; }
    CDialogPage* shown() const;
    CDialogPage* page(int index) const;
    int count() const { return int(pages_.size()); }

    // Whether the sheet may be confirmed, or the shown page left: its
    // can_leave (a selection control's leave check, cx_leave_check.h).
    bool can_confirm();
    // The pages' OnOK, in the order given (page indices).
    void store(const std::vector<int>& order);
    // Each page's OnDestroy, once.
    void destroy();

private:
    std::vector<CDialogPage*> pages_;
    int current_ = -1;
    bool destroyed_ = false;
};
