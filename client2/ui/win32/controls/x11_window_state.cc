#include "client2/ui/win32/controls/x11_window_state.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMargins>
#include <QMoveEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client2/ui/win32/controls/x11_connection.h"

namespace {

// ICCCM's WM_HINTS: nine 32-bit fields, the first the flags.
constexpr uint32_t wm_hints_fields = 9;
constexpr uint32_t urgency_hint = 1u << 8;

// Adds or removes one _NET_WM_STATE atom of the window.
void set_net_wm_state(QWidget* window, const char* name, bool on)
{
    xcb_connection_t* c = x11_qt_connection();
    if (!window || !c)
        return;
    auto w = static_cast<xcb_window_t>(window->winId());
    xcb_atom_t state = x11_atom(c, "_NET_WM_STATE");
    xcb_atom_t atom = x11_atom(c, name);
    if (state == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return;

    if (window->isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_client_message_event_t e;
        memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = state;
        e.data.data32[0] = on ? 1 : 0; // add or remove
        e.data.data32[1] = atom;
        e.data.data32[3] = 1; // from a normal application
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c);
        return;
    }

    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        atoms.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    std::erase(atoms, atom);
    if (on)
        atoms.push_back(atom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                        atoms.data());
    xcb_flush(c);
}

// Sets or clears the urgency flag of the window's WM_HINTS, keeping the
// other hints that Qt wrote; a window without hints is left alone.
void set_urgency_hint(QWidget* window, bool on)
{
    xcb_connection_t* c = x11_qt_connection();
    if (!window || !c)
        return;
    auto w = static_cast<xcb_window_t>(window->winId());
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, wm_hints_fields), nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_WM_HINTS &&
        uint32_t(xcb_get_property_value_length(r)) >= wm_hints_fields * 4) {
        uint32_t hints[wm_hints_fields];
        memcpy(hints, xcb_get_property_value(r), sizeof hints);
        uint32_t flags = on ? hints[0] | urgency_hint : hints[0] & ~urgency_hint;
        if (flags != hints[0]) {
            hints[0] = flags;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                                wm_hints_fields, hints);
            xcb_flush(c);
        }
    }
    free(r);
}

constexpr char skip_taskbar_atom[] = "_NET_WM_STATE_SKIP_TASKBAR";
constexpr char skip_taskbar_wish[] = "x11_skip_taskbar";

// Hands on_change each of the program's top-level windows whose property
// `atom` changed as `state` says (XCB_PROPERTY_NEW_VALUE or _DELETE); what
// Qt itself does with the notice comes after.
class property_watch : public QAbstractNativeEventFilter {
public:
    property_watch(xcb_atom_t atom, uint8_t state) : atom_(atom), state_(state) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->state != state_ || p->atom != atom_)
            return false;
        QWidget* w = QWidget::find(p->window);
        if (w && w->isWindow())
            on_change(w);
        return false;
    }

protected:
    virtual void on_change(QWidget* w) = 0;

private:
    xcb_atom_t atom_;
    uint8_t state_;
};

// Installs one watch of kind W on the property `atom_name`, once per
// application object. The watch is never destroyed: the application may
// call it until its own end, whenever that comes.
template <typename W> void watch_once(const char* atom_name)
{
    static QPointer<QCoreApplication> installed_on;
    static W* watch = nullptr;
    xcb_connection_t* c = x11_qt_connection();
    if (!c || (installed_on && installed_on == QCoreApplication::instance()))
        return;
    if (!watch)
        watch = new W(x11_atom(c, atom_name));
    QCoreApplication::instance()->installNativeEventFilter(watch);
    installed_on = QCoreApplication::instance();
}

// The window manager takes a withdrawn window's _NET_WM_STATE away, and
// it may do so after a skip-taskbar that was written as the window was
// hidden: the next map would then bring back a taskbar entry the window
// is not to have, since nothing else writes the state again before it.
// So whenever the manager takes the property of a hidden window that
// skips the taskbar, the state is written again.
class skip_taskbar_keeper : public property_watch {
public:
    explicit skip_taskbar_keeper(xcb_atom_t net_wm_state) : property_watch(net_wm_state, XCB_PROPERTY_DELETE) {}

private:
    void on_change(QWidget* w) override
    {
        if (!w->isVisible() && w->property(skip_taskbar_wish).toBool())
            set_net_wm_state(w, skip_taskbar_atom, true);
    }
};

// Reads the window's frame widths again when QWidget's differ from its
// window's, which Qt marks to be read again on every change that the
// window manager makes. QWidget takes them from its window on a move; the
// move sent here is one to where the window is, which changes no place.
void refresh_frame(QWidget* w)
{
    QWindow* handle = w->windowHandle();
    if (!w->isVisible() || !handle)
        return;
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    const QMargins held(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    if (held == handle->frameMargins())
        return;
    QMoveEvent e(handle->position(), handle->position());
    QCoreApplication::sendEvent(handle, &e);
}

class frame_extents_follower : public property_watch {
public:
    explicit frame_extents_follower(xcb_atom_t frame_extents)
        : property_watch(frame_extents, XCB_PROPERTY_NEW_VALUE)
    {
    }

private:
    void on_change(QWidget* w) override
    {
        // Qt handles the notice after this filter; the frame is read once
        // it has.
        QMetaObject::invokeMethod(
            w, [w = QPointer<QWidget>(w)] { if (w) refresh_frame(w); }, Qt::QueuedConnection);
    }
};

} // namespace

void x11_set_skip_taskbar(QWidget* window, bool skip)
{
    if (!window)
        return;
    window->setProperty(skip_taskbar_wish, skip);
    if (skip)
        watch_once<skip_taskbar_keeper>("_NET_WM_STATE");
    set_net_wm_state(window, skip_taskbar_atom, skip);
}

void x11_set_attention(QWidget* window, bool on)
{
    set_net_wm_state(window, "_NET_WM_STATE_DEMANDS_ATTENTION", on);
    set_urgency_hint(window, on);
}

bool x11_window_origin(const QWidget* window, int& x, int& y)
{
    xcb_connection_t* c = x11_qt_connection();
    if (!window || !c || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    auto w = static_cast<xcb_window_t>(window->winId());
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* r =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    if (!r)
        return false;
    x = r->dst_x;
    y = r->dst_y;
    free(r);
    return true;
}

void x11_follow_frame_extents()
{
    watch_once<frame_extents_follower>("_NET_FRAME_EXTENTS");
}
