/*
 * Reads the time since the last user input from the X server's screen saver extension, over the
 * xcb connection that Qt already holds. The factory rules out other Qt platforms, Wayland sessions
 * and servers without the extension, and returns null for them, so a source exists only where the
 * query can be made.
 */
#include "client2/ui/win32/main_window/idle_source.h"

#include "common/log.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

class x11_idle_source final : public idle_source {
public:
    x11_idle_source(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}

    bool idle_ms(uint64_t& ms) override
    {
        // A blocking round trip to the server. With a null error pointer xcb discards the error,
        // so a failure shows only as a null reply.
        xcb_screensaver_query_info_reply_t* r =
            xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr);
        if (!r)
            return false;
        ms = r->ms_since_user_input;
        free(r);
        return true;
    }

private:
    // Borrowed from Qt and not closed here; it must outlive this object.
    xcb_connection_t* c_;
    xcb_window_t root_;
};

bool wayland_session()
{
    const char* type = getenv("XDG_SESSION_TYPE");
    const char* display = getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (display && *display);
}

} // namespace

std::unique_ptr<idle_source> x11_idle_source_create()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        log_printf("ui: no idle time on the %s platform, automatic away is off\n",
                   QGuiApplication::platformName().toUtf8().constData());
        return nullptr;
    }
    // Under XWayland the platform is still xcb, but the X server sees only the input that goes to
    // X windows, so its idle time would grow while the user works elsewhere.
    if (wayland_session()) {
        log_printf("ui: no idle time in a Wayland session, automatic away is off\n");
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!ext || !ext->present) {
        log_printf("ui: the X server has no MIT-SCREEN-SAVER extension, automatic away is off\n");
        return nullptr;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<x11_idle_source>(c, screen->root);
}
