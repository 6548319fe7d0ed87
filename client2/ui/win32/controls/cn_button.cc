/*
 * Intercepts a push button's events in event(), the entry point that runs before Qt's specific
 * handlers. Key, mouse and wheel events are copied into a cn_button_notify and emitted. The event
 * then goes on to QPushButton, whose result is returned, so a listener observes input but cannot
 * consume it.
 */
#include "client2/ui/win32/controls/cn_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "client2/ui/win32/controls/ui_dialog.h"

// Without tracking, Qt sends move events only while a mouse button is held.
CnButton::CnButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setMouseTracking(true); }

bool CnButton::event(QEvent* e)
{
    cn_button_notify n;
    n.control_id = ui_control_id(this);
    n.type = e->type();
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        n.key = k->key();
        n.modifiers = k->modifiers();
        emit notify(n);
        break;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        n.button = m->button();
        n.modifiers = m->modifiers();
        n.pos = m->position().toPoint();
        emit notify(n);
        break;
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        n.modifiers = w->modifiers();
        n.pos = w->position().toPoint();
        emit notify(n);
        break;
    }
    default:
        break;
    }
    return QPushButton::event(e);
}
