/*
 * Draws a tab widget with overlapping slanted tabs and lets a callback refuse a change of tab. The
 * row handles presses, arrow keys and mnemonics, the control handles Ctrl+Tab, and each asks
 * allow_change first and then leaves the switch itself to the Qt base class. The geometry starts
 * at the row: its first item rectangle, or the font when there are no tabs, gives tab_row_bottom,
 * and from that the style places the row and pages and the control paints its frame. A change to
 * the row's height therefore moves all of them together.
 */
#include "client2/ui/win32/controls/cx_tab_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPolygon>
#include <QProxyStyle>
#include <QShortcutEvent>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_line.h"
#include "client2/ui/win32/controls/gdi_text.h"
#include "client2/ui/win32/app/ui_app.h"

namespace {

constexpr int padding_x = 12;
constexpr int padding_y = 3;
// The drawn tab reaches 2 pixels left and 6 right of its item rectangle.
constexpr int reach_left = 2;
constexpr int reach_right = 6;

QColor pal(int entry) { return gdi_color(ui_palette().colour[entry]); }

} // namespace

// The tab row: sizes its tabs by the padding, paints them, and asks the
// control's leave check before every change that input makes.
class cx_tab_bar final : public QTabBar {
public:
    explicit cx_tab_bar(CxTabCtrl* ctrl) : QTabBar(ctrl), ctrl_(ctrl)
    {
        // The control paints the frame line itself, so Qt's base line is off; the other settings
        // keep each tab at the width tabSizeHint gives it.
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
    }

    // The empty row's height: what a tab would have.
    int row_height() const { return QFontMetrics(font()).height() + 2 * padding_y; }

    // A tab's item rectangle; the first and the last tab are widened by the
    // drawing's reach so that it stays inside the row.
    QRect item_rect(int i) const
    {
        // Takes back exactly what tabSizeHint added at the two ends; a sole tab is both first and
        // last and loses both.
        QRect r = tabRect(i);
        if (i == 0)
            r.setLeft(r.left() + reach_left);
        if (i == count() - 1)
            r.setRight(r.right() - reach_right);
        return r;
    }

protected:
    QSize tabSizeHint(int i) const override
    {
        const QFontMetrics fm(font());
        // The prefix is removed before measuring because a mnemonic's '&' is not drawn. A text 40
        // pixels wide gives 64 for a middle tab, 66 for the first, 70 for the last and 72 for a
        // sole tab.
        int w = fm.horizontalAdvance(gdi_text_without_prefix(tabText(i))) + 2 * padding_x;
        if (i == 0)
            w += reach_left;
        if (i == count() - 1)
            w += reach_right;
        return QSize(w, row_height());
    }
    QSize minimumTabSizeHint(int i) const override { return tabSizeHint(i); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        const int selected = currentIndex();
        // Neighbouring tabs overlap by 8 pixels (6 to the right, 2 to the left), so painting
        // backwards leaves each tab's right slant on top of the next tab.
        for (int i = count() - 1; i >= 0; --i)
            if (i != selected)
                paint_tab(p, i, false);
        if (selected >= 0)
            paint_tab(p, selected, true);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            const int i = tabAt(e->position().toPoint());
            // The check has to come before QTabBar sees the press, since the base class makes the
            // change. Presses on the current tab, a disabled tab or no tab ask nothing.
            if (i >= 0 && i != currentIndex() && isTabEnabled(i) && !ctrl_->allow_change(i)) {
                e->accept();
                return;
            }
        }
        QTabBar::mousePressEvent(e);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // The row's own keys: the next enabled tab to the left or right,
        // without wrapping.
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
            // In a right-to-left layout the first tab is at the right, so there the Right key
            // steps back.
            const int step = e->key() == (isRightToLeft() ? Qt::Key_Right : Qt::Key_Left) ? -1 : 1;
            // The loop only finds the tab that the key would reach, to ask about it; QTabBar does
            // the move. Past either end nothing is asked.
            for (int i = currentIndex() + step; i >= 0 && i < count(); i += step) {
                if (!isTabEnabled(i) || !isTabVisible(i))
                    continue;
                if (!ctrl_->allow_change(i)) {
                    e->accept();
                    return;
                }
                break;
            }
        }
        QTabBar::keyPressEvent(e);
    }

    // A system tab control does not switch tabs on the wheel.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

    bool event(QEvent* e) override
    {
        // A mnemonic arrives as a shortcut event, not as a press or key event, so it needs its own
        // check; returning true ends the event before QTabBar can act on it.
        if (e->type() == QEvent::Shortcut) {
            const QKeySequence key = static_cast<QShortcutEvent*>(e)->key();
            for (int i = 0; i < count(); ++i) {
                if (QKeySequence::mnemonic(tabText(i)) != key)
                    continue;
                if (i != currentIndex() && isTabEnabled(i) && !ctrl_->allow_change(i))
                    return true;
                break;
            }
        }
        return QTabBar::event(e);
    }

private:
    void paint_tab(QPainter& p, int i, bool selected)
    {
        const QRect item = item_rect(i);
        // l and r are the outer ends of the slanted shape. A first tab with a 40-pixel text,
        // followed by others, has its item at 2 with width 64, so l is 0 and r is 72.
        const int l = item.left() - reach_left, r = item.left() + item.width() + reach_right;
        const int t = item.top(), b = item.top() + item.height();
        p.setPen(Qt::NoPen);
        p.setBrush(pal(selected ? pal_window : pal_button_face));
        p.drawPolygon(QPolygon({{l + 1, b - 1}, {l + 9, t + 1}, {r - 8, t + 1}, {r, b - 1}}));
        // Row b - 1 is where the control draws the frame's top line; filling it joins the selected
        // tab to the page.
        if (selected)
            p.fillRect(QRect(QPoint(l + 1, b - 1), QPoint(r - 1, b - 1)), pal(pal_window));
        p.setPen(pal(pal_shadow));
        gdi_line(p, {l + 9, t}, {r - 8, t});
        p.setPen(pal(pal_shadow2));
        gdi_line(p, {l + 1, b - 2}, {l + 9, t});
        gdi_line(p, {r - 8, t + 1}, {r, b - 1});
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(QPoint(l, t), QPoint(r - 1, b - 1)),
                   Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, tabText(i));
    }

    CxTabCtrl* ctrl_;
};

namespace {

// Puts the row at the top left and the pages inside the frame.
class cx_tab_style final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so it gets a new instance of the
    // application's style and not the shared one.
    explicit cx_tab_style(const CxTabCtrl* ctrl)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), ctrl_(ctrl)
    {
    }

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (widget == ctrl_) {
            const QRect all = option->rect;
            const int b = ctrl_->tab_row_bottom();
            switch (element) {
            case SE_TabWidgetTabBar: {
                const QSize hint = ctrl_->tabBar()->sizeHint();
                return QRect(0, 0, std::min(hint.width(), all.width()), b);
            }
            case SE_TabWidgetTabPane:
                // The pane starts one pixel above the row's bottom, so it includes the frame's top
                // line.
                return QRect(0, b - 1, all.width(), all.height() - b + 1);
            case SE_TabWidgetTabContents:
                return ctrl_->page_rect();
            default:
                break;
            }
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

private:
    const CxTabCtrl* ctrl_;
};

} // namespace

CxTabCtrl::CxTabCtrl(QWidget* parent) : QTabWidget(parent), bar_(new cx_tab_bar(this))
{
    // QTabWidget needs its tab bar set before pages are added.
    setTabBar(bar_);
    auto* style = new cx_tab_style(this);
    // setStyle does not take ownership; the parent link deletes the style with the control.
    style->setParent(this);
    setStyle(style);
}

CxTabCtrl::~CxTabCtrl() = default;

bool CxTabCtrl::allow_change(int index) const { return !leave_check_ || leave_check_(currentIndex(), index); }

bool CxTabCtrl::SetCurSel(int index)
{
    // Selecting the current tab succeeds without asking the check.
    if (index == currentIndex())
        return true;
    if (!allow_change(index))
        return false;
    setCurrentIndex(index);
    return true;
}

int CxTabCtrl::tab_row_bottom() const { return count() > 0 ? bar_->item_rect(0).bottom() + 1 : bar_->row_height(); }

QRect CxTabCtrl::page_rect() const
{
    const int b = tab_row_bottom();
    // Leaves one pixel for the frame on every side. In a 300 x 200 control with b at 21, the pages
    // fill columns 1 to 298 and rows 21 to 198, and the frame lies on rows 20 and 199.
    return QRect(1, b, width() - 2, height() - b - 1);
}

void CxTabCtrl::paintEvent(QPaintEvent*)
{
    // The frame under and around the pages; the row paints over its top
    // line, and the selected tab hides it.
    QPainter p(this);
    const int b = tab_row_bottom();
    const int w = width(), h = height();
    p.fillRect(QRect(0, b - 1, w, h - b + 1), pal(pal_window));
    p.setPen(pal(pal_shadow));
    gdi_polyline(p, {{0, b - 1}, {w - 1, b - 1}, {w - 1, h - 1}, {0, h - 1}, {0, b - 1}});
}

void CxTabCtrl::keyPressEvent(QKeyEvent* e)
{
    // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous enabled tab, round.
    const bool tab_key = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    if (tab_key && (e->modifiers() & Qt::ControlModifier) && count() > 1) {
        // Shift+Tab usually arrives as Key_Backtab, so either the key or the modifier means
        // backwards.
        const int step = (e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier)) ? -1 : 1;
        int page = currentIndex();
        for (int pass = 0; pass < count(); ++pass) {
            // Adding count() keeps the remainder from going negative: from page 0 of 3, a step of
            // -1 gives 2.
            page = (page + step + count()) % count();
            if (!bar_->isTabEnabled(page))
                continue;
            if (!allow_change(page)) {
                e->accept();
                return;
            }
            break;
        }
    }
    // The base class makes the actual switch, so a refusal above must return before this call.
    QTabWidget::keyPressEvent(e);
}
