/*
 * Keeps a reference rectangle for each recorded control and owner-drawn area, taken at one
 * reference client size, and computes later positions from that pair. AddControl and AddRect place
 * and record, Start takes the references afresh and turns layout on, and the event filter then
 * drives Relayout. Because a resize never works from the previous result, shrinking and growing
 * the window does not add up errors. The Shift methods correct a reference when the owner moves
 * something itself. Dragging is separate: it uses only the snapping switch and the screen.
 */
#include "client2/ui/win32/controls/cx_layout.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/log.h"

namespace {

ui_rect client_rect(const QWidget* w) { return {0, 0, w->width(), w->height()}; }

} // namespace

CxLayout::CxLayout(QWidget* owner) : owner_(owner) { owner_->installEventFilter(this); }

CxLayout::~CxLayout() = default;

void CxLayout::Init(int32_t min_width, int32_t min_height, bool snapping)
{
    // Only a Start fills saved_minimum_, so before one there is nothing to put back.
    if (started_)
        owner_->setMinimumSize(saved_minimum_);
    controls_.clear();
    rects_.clear();
    started_ = false;
    reference_width_ = owner_->width();
    reference_height_ = owner_->height();
    min_width_ = min_width;
    min_height_ = min_height;
    snapping_ = snapping;
}

bool CxLayout::AddControl(uint32_t control_id, uint32_t flags, const ui_rect& margins)
{
    QWidget* control = ui_control_by_id(owner_, control_id);
    if (!control) {
        log_printf("ui: layout of window %u: no control %u\n", ui_template_id(owner_), control_id);
        return false;
    }
    // Placement uses the owner's size at this moment, not the reference size, so the owner should
    // have its intended size before controls are added.
    ui_rect r = layout_place_control(client_rect(owner_), to_ui_rect(control->geometry()), flags, margins);
    control->setGeometry(to_qrect(r));
    if (auto* frame = qobject_cast<QFrame*>(control); frame && frame->frameShadow() == QFrame::Sunken)
        frame->setFrameShape(QFrame::NoFrame);
    controls_.push_back({control, r, flags});
    return true;
}

void CxLayout::AddRect(ui_rect* rect, uint32_t flags, const ui_rect& margins)
{
    *rect = layout_place_rect(client_rect(owner_), *rect, flags, margins);
    rects_.push_back({rect, *rect, flags});
}

void CxLayout::Start()
{
    reference_width_ = owner_->width();
    reference_height_ = owner_->height();
    // Read back from the widget, since Qt may have held the size within the control's own limits
    // and the owner may have moved it since AddControl.
    for (control_rec& c : controls_)
        if (c.control)
            c.reference = to_ui_rect(c.control->geometry());
    for (rect_rec& r : rects_)
        r.reference = *r.rect;
    // On a repeated Start the owner already carries our minimum; saving that would lose the one
    // Init has to put back.
    if (!started_)
        saved_minimum_ = owner_->minimumSize();
    owner_->setMinimumSize(min_width_, min_height_);
    started_ = true;
}

void CxLayout::ShiftControl(const QWidget* control, const ui_rect& new_rect, const ui_rect& old_rect)
{
    for (control_rec& c : controls_) {
        if (c.control != control)
            continue;
        // Only the difference is added, because the reference belongs to the reference size, not
        // the current one. A control with reference left 10 that now stands at 110 and is moved to
        // 120 gets reference left 20.
        c.reference.left += new_rect.left - old_rect.left;
        c.reference.top += new_rect.top - old_rect.top;
        c.reference.right += new_rect.right - old_rect.right;
        c.reference.bottom += new_rect.bottom - old_rect.bottom;
        return;
    }
}

void CxLayout::ShiftRect(const ui_rect* rect, const ui_rect& old_rect)
{
    for (rect_rec& r : rects_) {
        if (r.rect != rect)
            continue;
        // The owner has already changed its rectangle when it calls this, so the new edges are
        // read through the pointer.
        r.reference.left += rect->left - old_rect.left;
        r.reference.top += rect->top - old_rect.top;
        r.reference.right += rect->right - old_rect.right;
        r.reference.bottom += rect->bottom - old_rect.bottom;
        return;
    }
}

void CxLayout::Relayout(int32_t width, int32_t height)
{
    if (!started_ || owner_->isMinimized())
        return;
    for (const control_rec& c : controls_) {
        if (!c.control)
            continue;
        QRect r = to_qrect(layout_follow(c.reference, c.flags, reference_width_, reference_height_, width, height));
        // Qt repaints a resized widget completely, so anchor_repaint needs
        // nothing further.
        if (r != c.control->geometry())
            c.control->setGeometry(r);
    }
    // These are written straight into the owner's fields with no repaint asked for here.
    for (const rect_rec& r : rects_)
        *r.rect = layout_follow(r.reference, r.flags, reference_width_, reference_height_, width, height);
}

void CxLayout::OnMoving(QRect& dragged) const
{
    if (snapping_ && !(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
        Snap(dragged);
}

void CxLayout::Snap(QRect& dragged) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    ui_rect d = to_ui_rect(dragged);
    // Both rectangles include the window frame, to match the dragged position.
    layout_snap(d, to_ui_rect(owner_->frameGeometry()), to_ui_rect(screen->availableGeometry()));
    dragged = to_qrect(d);
}

bool CxLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == owner_) {
        if (event->type() == QEvent::Resize) {
            auto* e = static_cast<QResizeEvent*>(event);
            Relayout(e->size().width(), e->size().height());
        } else if (event->type() == QEvent::WindowStateChange && !owner_->isMinimized()) {
            // Relayout ignores sizes that arrive while the owner is minimised, so the current size
            // is applied once it no longer is.
            Relayout(owner_->width(), owner_->height());
        }
    }
    // The event is only observed; returning true would keep it from the owner.
    return false;
}
