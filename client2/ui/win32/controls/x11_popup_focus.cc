#include "client2/ui/win32/controls/x11_popup_focus.h"

#include "client2/ui/win32/controls/x11_connection.h"
#include "common/log.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Whether the keys go to one of the program's open popups although the X
// focus is on no window of the program: the focus is PointerRoot and the
// top-level window under the pointer is such a popup. Two round trips.
bool keys_reach_popup(xcb_connection_t* c)
{
    bool pointer_root = false;
    if (xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
        pointer_root = f->focus == XCB_INPUT_FOCUS_POINTER_ROOT;
        free(f);
    }
    if (!pointer_root)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    xcb_window_t under = XCB_WINDOW_NONE;
    if (xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr)) {
        if (p->same_screen)
            under = p->child;
        free(p);
    }
    if (under == XCB_WINDOW_NONE)
        return false;
    // A popup bypasses the manager: it is a child of the root itself, never
    // inside a frame.
    const QWidget* w = QWidget::find(under);
    return w && w->isWindow() && w->windowType() == Qt::Popup && w->isVisible();
}

class popup_focus_watch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_FOCUS_OUT || !QApplication::activePopupWidget())
            return false;
        auto* f = reinterpret_cast<xcb_focus_out_event_t*>(e);
        // Qt itself passes over a focus-out that only the pointer's moving
        // made.
        if (f->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        xcb_connection_t* c = x11_qt_connection();
        if (!c || !keys_reach_popup(c))
            return false;
        log_printf("ui: focus out to PointerRoot with a menu under the pointer: the menu stays\n");
        return true;
    }
};

} // namespace

void x11_keep_popup_focus()
{
    // Never destroyed: the application may call it until its own end.
    static QPointer<QCoreApplication> installed_on;
    static popup_focus_watch* watch = nullptr;
    if (!x11_qt_connection() || (installed_on && installed_on == QCoreApplication::instance()))
        return;
    if (!watch)
        watch = new popup_focus_watch;
    QCoreApplication::instance()->installNativeEventFilter(watch);
    installed_on = QCoreApplication::instance();
}
