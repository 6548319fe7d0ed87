/*
 * Places windows on screens, corrects Qt's idea of their position, and wraps the taskbar hint,
 * shared colours and font, and the clipboard. Both placement functions pick a screen with
 * ui_nearest_screen, let the work area code adjust a ui_placement, then apply it to the window and
 * hand the values used back to the caller. A window's taskbar choice is kept as a dynamic property
 * on the window itself, so no table of windows is needed here.
 */
#include "client2/ui/win32/controls/ui_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "client2/ui/layout/ui_color.h"
#include "client2/ui/win32/controls/x11_window_state.h"
#include "common/log.h"

namespace {

uint32_t colorref(const QColor& c) { return make_colorref(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

} // namespace

QScreen* ui_nearest_screen(const QRect& r)
{
    QScreen* best = nullptr;
    // Below any real area, so the first screen is taken even when the rectangle misses it; its
    // distance then becomes the one to beat.
    long best_area = -1;
    long best_distance = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        QRect g = s->geometry();
        QRect i = g.intersected(r);
        long area = i.isEmpty() ? 0 : long(i.width()) * i.height();
        // The gap along each axis, 0 where the spans overlap. With a screen spanning 0 to 1919 and
        // a rectangle starting at x 2000, dx is 81. The squared sum is enough for comparing.
        long dx = std::max({0, g.left() - r.right(), r.left() - g.right()});
        long dy = std::max({0, g.top() - r.bottom(), r.top() - g.bottom()});
        long distance = dx * dx + dy * dy;
        // Overlap decides first; distance counts only while no screen overlaps the rectangle. On a
        // tie the earlier screen stays.
        if (area > best_area || (area == 0 && best_area == 0 && distance < best_distance)) {
            best = s;
            best_area = area;
            best_distance = distance;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

namespace {

ui_rect work_area_of(const QScreen* s) { return to_ui_rect(s->availableGeometry()); }

const char* const taskbar_property = "taskbar_button";

} // namespace

std::string ui_wide_to_utf8(const QString& text) { return text.toStdString(); }

QRect to_qrect(const ui_rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// QRect::right() is left + width - 1, so the exclusive edge is computed from the width: left 10
// and width 5 give 15, where right() gives 14.
ui_rect to_ui_rect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

void ui_set_bold_font(QWidget* control)
{
    // Built at the first call, so a later change of the application font does not reach it.
    static const QFont bold = [] {
        QFont f = QApplication::font();
        f.setWeight(QFont::Bold);
        return f;
    }();
    control->setFont(bold);
    control->update();
}

uint32_t ui_muted_text_color()
{
    QPalette p = QApplication::palette();
    return muted_text_color_of(colorref(p.color(QPalette::Active, QPalette::Base)),
                               colorref(p.color(QPalette::Active, QPalette::Button)),
                               colorref(p.color(QPalette::Disabled, QPalette::Text)));
}

void ui_learn_window_position(QWidget* window)
{
    window = window ? window->window() : nullptr;
    // A hidden or minimised window is left alone, as is a null one.
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    QWindow* handle = window->windowHandle();
    int x = 0, y = 0;
    // Qt scales positions per screen on a scaled one; the server's pixels
    // would need the same mapping.
    if (!handle || handle->devicePixelRatio() != 1.0 || !x11_window_origin(window, x, y))
        return;
    const QPoint origin(x, y);
    if (handle->position() == origin)
        return;
    log_printf("ui: window %s thought at %d,%d, the X server has it at %d,%d\n",
               window->metaObject()->className(), handle->position().x(), handle->position().y(), x, y);
    handle->setPosition(origin);
}

QPoint ui_map_to_global(QWidget* w, const QPoint& p)
{
    // Must come first: mapToGlobal works from the position Qt holds, so a correction made
    // afterwards would miss the returned point.
    ui_learn_window_position(w);
    return w->mapToGlobal(p);
}

bool ui_move_window_into_work_area(QWidget* window, QPoint& pos)
{
    // The size includes the title bar and borders, matching QWidget::move, which places the
    // frame's corner.
    QSize size = window->frameGeometry().size();
    QScreen* s = ui_nearest_screen(QRect(pos, size));
    if (!s)
        return false;
    ui_placement p{pos.x(), pos.y(), size.width(), size.height()};
    work_area_move_into(p, work_area_of(s));
    pos = QPoint(p.x, p.y);
    window->move(pos);
    return true;
}

bool ui_fit_window_into_work_area(QWidget* window, ui_placement& placement, int32_t min_width, int32_t min_height)
{
    QScreen* s = ui_nearest_screen(QRect(placement.x, placement.y, placement.width, placement.height));
    if (!s)
        return false;
    work_area_fit_into(placement, work_area_of(s), min_width, min_height);
    window->move(placement.x, placement.y);
    window->resize(placement.width, placement.height);
    return true;
}

void ui_set_window_taskbar_button(QWidget* window, bool on)
{
    // Read before the hide, since isVisible() is false afterwards and the window would not be
    // shown again.
    bool visible = window->isVisible();
    if (visible)
        window->hide();
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, on);
    window->setProperty(taskbar_property, on);
    x11_set_skip_taskbar(window, !on);
    if (visible) {
        window->show();
        x11_set_skip_taskbar(window, !on);
    }
}

bool ui_window_has_taskbar_button(const QWidget* window)
{
    QVariant v = window->property(taskbar_property);
    // A window that never had the property set counts as having a taskbar button.
    return !v.isValid() || v.toBool();
}

bool ui_clipboard_get_text(QWidget*, std::string& out)
{
    QClipboard* c = QGuiApplication::clipboard();
    const QMimeData* m = c ? c->mimeData(QClipboard::Clipboard) : nullptr;
    if (!m || !m->hasText())
        return false;
    out = m->text().toStdString();
    return true;
}

bool ui_clipboard_set_text(QWidget*, const std::string& text)
{
    QClipboard* c = QGuiApplication::clipboard();
    if (!c)
        return false;
    QString t = QString::fromStdString(text);
    c->setText(t, QClipboard::Clipboard);
    // Setting the text reports no result, so it is read back. The comparison is with the converted
    // string, so bytes replaced during the UTF-8 conversion do not count as a failure.
    return c->text(QClipboard::Clipboard) == t;
}
