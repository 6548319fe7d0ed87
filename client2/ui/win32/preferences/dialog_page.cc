/*
 * Switches a sheet between its pages and decides what Enter and Escape do inside one. Pages come
 * in through add, hidden and disabled, and current_ stays -1 until the first show, so shown() is
 * null until then and neither select nor can_confirm asks a page. After that select goes through
 * can_leave and show does not, while store and destroy reach pages whether or not they are shown.
 */
#include "client2/ui/win32/preferences/dialog_page.h"

#include <QKeyEvent>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/win32/controls/ui_window.h"

CDialogPage::CDialogPage(uint32_t template_id, QWidget* sheet) : CxTabPage(template_id, sheet) {}

ui_dialog* CDialogPage::sheet() const { return qobject_cast<ui_dialog*>(parentWidget()); }

void CDialogPage::OnCancel()
{
    if (ui_dialog* s = sheet())
        s->EndDialog(IDCANCEL);
}

void CDialogPage::keyPressEvent(QKeyEvent* e)
{
    // The keypad's Enter carries KeypadModifier, so both values count as plain; Ctrl+Enter, say,
    // still goes to ui_dialog.
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                       && (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier);
    if (enter) {
        e->accept();
        return;
    }
    ui_dialog::keyPressEvent(e);
}

void page_sheet::add(CDialogPage* page, const QRect& area)
{
    if (!page->initialised())
        page->OnInitDialog();
    page->setGeometry(area);
    page->raise();
    page->setVisible(false);
    page->setEnabled(false);
    pages_.push_back(page);
}

CDialogPage* page_sheet::page(int index) const
{
    return index >= 0 && index < count() ? pages_[size_t(index)] : nullptr;
}

CDialogPage* page_sheet::shown() const { return page(current_); }

void page_sheet::show(int index)
{
    CDialogPage* next = page(index);
    if (!next)
        return;
    if (CDialogPage* old = shown(); old && old != next) {
        old->setVisible(false);
        old->setEnabled(false);
    }
    next->setEnabled(true);
    next->setVisible(true);
    current_ = index;
}

bool page_sheet::select(int index)
{
    // Tested before can_leave, so a wrong index never makes the shown page put up its error.
    if (!page(index))
        return false;
    if (index == current_)
        return true;
    if (CDialogPage* old = shown(); old && !old->can_leave())
        return false;
    show(index);
    return true;
}

bool page_sheet::can_confirm()
{
    CDialogPage* p = shown();
    return !p || p->can_leave();
}

void page_sheet::store(const std::vector<int>& order)
{
    for (int i : order) {
        if (CDialogPage* p = page(i))
            p->OnOK();
    }
}

void page_sheet::destroy()
{
    if (destroyed_)
        return;
    // Set before the loop, so a call made from within an OnDestroy returns at once.
    destroyed_ = true;
    for (CDialogPage* p : pages_)
        p->OnDestroy();
}

QWidget* dlg_place(ui_dialog& dlg, QWidget* control, uint32_t id, int x, int y, int cx, int cy)
{
    int32_t bx = 0, by = 0;
    dlg_base_units(dlg.font(), bx, by);
    ui_set_control_id(control, id);
    control->setGeometry(to_qrect(dlu_rect(x, y, cx, cy, bx, by)));
    return control;
}
