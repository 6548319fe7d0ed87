/*
 * Claims the redirection of the root window's children and then serves X events in run() on one
 * thread, which passes them to handle(). The hold flag and the windows that wait are shared with
 * the caller under lock_; the stop flag and the count of maps are atomics. The loop sleeps in
 * poll() without a timeout, so hold_maps() and the destructor change their state first and then
 * write a byte to the wake_ pipe. The thread starts last in the constructor, after the setup it
 * reads.
 */
#include "support/x_minimal_wm.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// An early return leaves thread_ unstarted, which is how ok() learns of a failure; the destructor
// copes with a half-made object.
x_minimal_wm::x_minimal_wm(const std::string& display, bool writes_wm_state) : writes_wm_state_(writes_wm_state)
{
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) {
        error_ = "cannot connect to " + display;
        return;
    }
    if (writes_wm_state_) {
        // The array holds 9 bytes with its ending zero, so 8 are sent as the name.
        const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        wm_state_ = r ? r->atom : 0;
        free(r);
    }
    // Non-blocking at both ends: the drain loop in run() ends when the pipe is empty, and a writer
    // never hangs on a full one.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = "pipe";
        return;
    }
    // Only one client may redirect the root window's children: a manager
    // still running makes this fail.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* err =
        xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root, XCB_CW_EVENT_MASK, &mask));
    if (err) {
        error_ = "another window manager runs (X error " + std::to_string(err->error_code) + ")";
        free(err);
        return;
    }
    thread_ = std::thread([this] { run(); });
}

x_minimal_wm::~x_minimal_wm()
{
    // Set before the byte is written; otherwise the loop could wake, see no stop and sleep again.
    stop_ = true;
    if (thread_.joinable()) {
        const char b = 0;
        (void)!write(wake_[1], &b, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
    xcb_disconnect(c_);
}

void x_minimal_wm::hold_maps(bool hold)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        hold_ = hold;
    }
    const char b = 0;
    (void)!write(wake_[1], &b, 1);
}

size_t x_minimal_wm::maps_held()
{
    std::lock_guard<std::mutex> g(lock_);
    return held_.size();
}

void x_minimal_wm::run()
{
    while (!stop_) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            handle(e);
            free(e);
        }
        // Swapped out under the lock and mapped after it, because map() waits for the server and
        // would hold up maps_held() and hold_maps().
        std::vector<uint32_t> release;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!hold_)
                release.swap(held_);
        }
        for (uint32_t w : release)
            map(w);
        xcb_flush(c_);
        if (xcb_connection_has_error(c_))
            return;
        pollfd p[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(p, 2, -1);
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
}

void x_minimal_wm::handle(const void* event)
{
    auto* e = static_cast<const xcb_generic_event_t*>(event);
    // The mask drops the bit that marks an event sent by a client, so a sent UnmapNotify reaches
    // the same case as a real one.
    switch (e->response_type & 0x7f) {
    case XCB_MAP_REQUEST: {
        const xcb_window_t w = reinterpret_cast<const xcb_map_request_event_t*>(e)->window;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (hold_) {
                held_.push_back(w);
                return;
            }
        }
        map(w);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        // The client's own unmap or its ICCCM notice of it (sent to the
        // root): the window is let go.
        auto* u = reinterpret_cast<const xcb_unmap_notify_event_t*>(e);
        if (writes_wm_state_ && wm_state_ != 0)
            xcb_delete_property(c_, u->window, wm_state_);
        break;
    }
    case XCB_CONFIGURE_REQUEST: {
        auto* r = reinterpret_cast<const xcb_configure_request_event_t*>(e);
        // The values in the order of their mask bits, as the request lists
        // them.
        std::vector<uint32_t> values;
        // Absent fields must leave no gap: a mask of 13 (x, width and height) gives three values,
        // and a y among them would be taken for the width.
        const uint16_t m = r->value_mask;
        if (m & XCB_CONFIG_WINDOW_X)
            values.push_back(uint32_t(int32_t(r->x)));
        if (m & XCB_CONFIG_WINDOW_Y)
            values.push_back(uint32_t(int32_t(r->y)));
        if (m & XCB_CONFIG_WINDOW_WIDTH)
            values.push_back(r->width);
        if (m & XCB_CONFIG_WINDOW_HEIGHT)
            values.push_back(r->height);
        if (m & XCB_CONFIG_WINDOW_BORDER_WIDTH)
            values.push_back(r->border_width);
        if (m & XCB_CONFIG_WINDOW_SIBLING)
            values.push_back(r->sibling);
        if (m & XCB_CONFIG_WINDOW_STACK_MODE)
            values.push_back(r->stack_mode);
        xcb_configure_window(c_, r->window, m, values.data());
        break;
    }
    default:
        break;
    }
}

// The server handles a connection's requests in order, so the reply to the focus query, asked
// last, shows that the map before it was processed.
void x_minimal_wm::map(uint32_t window)
{
    xcb_map_window(c_, window);
    // After the map, as twm writes it.
    if (writes_wm_state_ && wm_state_ != 0) {
        const uint32_t normal[2] = {1, 0}; // NormalState, no icon window
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, wm_state_, wm_state_, 32, 2, normal);
    }
    // Counted once the server has carried the map out.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    ++maps_done_;
}
