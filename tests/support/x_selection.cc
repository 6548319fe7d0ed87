#include "support/x_selection.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t xs_atom(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

xcb_window_t xs_window(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    return w;
}

// The next event, or nullptr once `deadline` has passed.
xcb_generic_event_t* xs_next_event(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c))
            return e;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return nullptr;
        pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

} // namespace

x_selection_owner::x_selection_owner(const std::string& display)
{
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_))
        return;
    window_ = xs_window(c_);
    xcb_flush(c_);
    thread_ = std::thread([this] { serve(); });
}

x_selection_owner::~x_selection_owner()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    xcb_disconnect(c_);
}

bool x_selection_owner::own(const std::string& selection, const std::string& text)
{
    const xcb_atom_t atom = xs_atom(c_, selection);
    {
        std::lock_guard<std::mutex> hold(lock_);
        texts_[atom] = text;
    }
    xcb_set_selection_owner(c_, window_, atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom), nullptr);
    const bool owns = r && r->owner == window_;
    free(r);
    return owns;
}

void x_selection_owner::serve()
{
    const xcb_atom_t targets = xs_atom(c_, "TARGETS");
    const xcb_atom_t utf8 = xs_atom(c_, "UTF8_STRING");
    const xcb_atom_t text = xs_atom(c_, "TEXT");
    while (!stop_) {
        // A tenth of a second at a time, to see the stop.
        xcb_generic_event_t* e = xs_next_event(c_, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        if (!e)
            continue;
        if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
            const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(e);
            // An old client names no property: the target's own.
            xcb_atom_t property = r->property ? r->property : r->target;
            std::string held;
            bool has = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                const auto it = texts_.find(r->selection);
                if (it != texts_.end()) {
                    held = it->second;
                    has = true;
                }
            }
            if (has && r->target == targets) {
                const xcb_atom_t list[] = {targets, utf8, XCB_ATOM_STRING, text};
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 4, list);
            } else if (has && (r->target == utf8 || r->target == XCB_ATOM_STRING || r->target == text)) {
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property,
                                    r->target == text ? utf8 : r->target, 8, uint32_t(held.size()), held.data());
                answered_++;
            } else {
                property = XCB_ATOM_NONE;
            }
            xcb_selection_notify_event_t n = {};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = property;
            xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
            xcb_flush(c_);
        } else if ((e->response_type & 0x7F) == XCB_SELECTION_CLEAR) {
            // Another client took it: its text is no longer this one's.
            const auto* r = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
            std::lock_guard<std::mutex> hold(lock_);
            texts_.erase(r->selection);
        }
        free(e);
    }
}

std::optional<std::string> x_selection_read(const std::string& display, const std::string& selection)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t w = xs_window(c);
    const xcb_atom_t property = xs_atom(c, "X_SELECTION_READ");
    xcb_convert_selection(c, w, xs_atom(c, selection), xs_atom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (xcb_generic_event_t* e = xs_next_event(c, deadline)) {
        const bool notify = (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
        const xcb_atom_t answer = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(e)->property : 0;
        free(e);
        if (!notify)
            continue;
        text = std::string();
        if (answer != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c, xcb_get_property(c, 1, w, answer, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
            if (r)
                text->assign(static_cast<const char*>(xcb_get_property_value(r)),
                             size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        break;
    }
    xcb_disconnect(c);
    return text;
}
