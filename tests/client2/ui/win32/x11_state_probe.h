#pragma once

// What the window manager says of a window: whether its _NET_WM_STATE
// holds a state atom, asked on Qt's own xcb connection; and a wait for it.
// Which window it made active and how it stacks the windows.
// Whether this process sees a tray host, and whether a window is shown on
// the X server. For the screenshot tests on their X display.

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

inline xcb_connection_t* x11_connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

inline xcb_atom_t x11_atom(const char* name)
{
    xcb_connection_t* c = x11_connection();
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

inline bool x11_window_has_state(QWidget* w, const char* state_name)
{
    xcb_connection_t* c = x11_connection();
    xcb_atom_t state = x11_atom("_NET_WM_STATE"), wanted = x11_atom(state_name);
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool found = false;
    if (r && r->format == 32) {
        auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            found |= v[i] == wanted;
    }
    free(r);
    return found;
}

// The ICCCM WM_STATE of the window: 1 normal, 3 iconic, 0 withdrawn (also
// when the window manager took the property away).
inline uint32_t x11_wm_state(QWidget* w)
{
    xcb_connection_t* c = x11_connection();
    xcb_atom_t wm_state = x11_atom("WM_STATE");
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), wm_state, wm_state, 0, 2), nullptr);
    uint32_t state = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        state = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    free(r);
    return state;
}

// Whether the window and all its ancestors are mapped on the X server (a
// tray icon docked in a shown tray host, say).
inline bool x11_viewable(QWidget* w)
{
    xcb_connection_t* c = x11_connection();
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w->winId())), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return viewable;
}

// Waits until the state atom is there (`want`) or gone.
inline bool x11_wait_window_state(QWidget* w, const char* state_name, bool want)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (x11_window_has_state(w, state_name) != want) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A round trip to the X server on Qt's own connection: once it returns, the
// server has carried out every request this process sent before it, and
// every event the server sent this process before its answer has arrived.
inline void x11_round_trip()
{
    xcb_connection_t* c = x11_connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Runs `send`, then waits until Qt's event handling has brought a new value
// of the property `property_name` on `w`'s window.
template <typename Send>
bool x11_wait_property_written(QWidget* w, const char* property_name, Send send, int timeout_ms)
{
    struct watch : QAbstractNativeEventFilter {
        xcb_window_t window = 0;
        xcb_atom_t atom = XCB_ATOM_NONE;
        bool seen = false;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            if (type != "xcb_generic_event_t")
                return false;
            auto* e = static_cast<xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                seen |= p->window == window && p->atom == atom && p->state == XCB_PROPERTY_NEW_VALUE;
            }
            return false;
        }
    } m;
    m.window = xcb_window_t(w->winId());
    m.atom = x11_atom(property_name);
    if (m.atom == XCB_ATOM_NONE)
        return false;
    qApp->installNativeEventFilter(&m);
    send(x11_connection(), m.window, m.atom);
    xcb_flush(x11_connection());
    const bool ok = QTest::qWaitFor([&] { return m.seen; }, timeout_ms);
    qApp->removeNativeEventFilter(&m);
    return ok;
}

// Waits until Qt has handled every X event that the server sent this
// process so far: a property change on `w`'s window comes back as a notice
// behind them all, and Qt handles its X events in the order they came.
inline bool x11_events_handled(QWidget* w, int timeout_ms = 10000)
{
    return x11_wait_property_written(
        w, "_TARNELL_TEST_MARK",
        [](xcb_connection_t* c, xcb_window_t window, xcb_atom_t mark) {
            const uint32_t value = 1;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, mark, XCB_ATOM_CARDINAL, 32, 1, &value);
        },
        timeout_ms);
}

// Waits until the window manager has handled every request this process
// sent it before: it answers a request to take a state that `w` does not
// have (shaded) by writing the window's state again, and it handles its
// requests in order. Qt's own requests (an activation, say) have reached
// the manager by the time this returns, so none of them comes after what
// the test does next.
inline bool x11_wm_handled(QWidget* w, int timeout_ms = 10000)
{
    if (!x11_events_handled(w, timeout_ms))
        return false;
    return x11_wait_property_written(
        w, "_NET_WM_STATE",
        [](xcb_connection_t* c, xcb_window_t window, xcb_atom_t state) {
            xcb_client_message_event_t e;
            memset(&e, 0, sizeof e);
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = window;
            e.type = state;
            e.data.data32[0] = 0; // remove
            e.data.data32[1] = x11_atom("_NET_WM_STATE_SHADED");
            e.data.data32[3] = 1; // from a normal application
            xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&e));
        },
        timeout_ms);
}

// Waits until this process sees the tray host as `want`. Once it does, Qt
// has asked to watch the tray's window; a round trip to the X server makes
// sure the server took that request before the test goes on, or a tray host
// stopped right after (its window gone first) would never be reported gone.
inline bool x11_wait_tray_host(bool want)
{
    bool ok = QTest::qWaitFor([want] { return QSystemTrayIcon::isSystemTrayAvailable() == want; }, 10000);
    x11_round_trip();
    return ok;
}

// The root window's list property `name` of windows (the window manager's
// _NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW).
inline std::vector<xcb_window_t> x11_root_windows(const char* name)
{
    xcb_connection_t* c = x11_connection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, x11_atom(name), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    std::vector<xcb_window_t> out;
    if (r && r->format == 32) {
        auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
}

// The window that the window manager made active; 0 when none is.
inline xcb_window_t x11_active_window()
{
    const std::vector<xcb_window_t> active = x11_root_windows("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

// Whether the window manager stacks `top` above each of `others` that it
// manages (a window it does not list, such as a withdrawn one, is below).
inline bool x11_stacked_above(QWidget* top, const std::vector<QWidget*>& others)
{
    const std::vector<xcb_window_t> order = x11_root_windows("_NET_CLIENT_LIST_STACKING");
    auto place = [&](QWidget* w) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == xcb_window_t(w->winId()))
                return int(i);
        return -1;
    };
    const int at = place(top);
    if (at < 0)
        return false;
    for (QWidget* w : others)
        if (place(w) > at)
            return false;
    return true;
}
