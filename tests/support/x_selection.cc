/*
 * Runs one X connection from two sides: serve() takes the events on its own thread, while own(),
 * owns() and read() send requests from the caller's. own() stores a text under the selection's
 * atom, and answer() looks it up there when a client asks. read() asks for a conversion and sleeps
 * until take(), on the serving thread, hands over the result. lock_ guards the texts and the state
 * of the read; the window and the fixed atoms are set before the thread starts.
 */
#include "support/x_selection.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Creates the atom if the server has none of that name, and waits for the reply; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t xs_atom(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The next event, or nullptr once `deadline` has passed.
xcb_generic_event_t* xs_next_event(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline)
{
    // Readable data need not be an event, as it may be a reply the other thread waits for, so the
    // loop looks again after each poll.
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c))
            return e;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds: 0.7 ms counts as 0 and ends the wait.
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return nullptr;
        pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

} // namespace

x_selection_peer::x_selection_peer(const std::string& display)
{
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // Never mapped: it serves as the owner of selections and as the window that answers are sent
    // to, so one input-only pixel will do.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    targets_ = xs_atom(c_, "TARGETS");
    utf8_ = xs_atom(c_, "UTF8_STRING");
    text_ = xs_atom(c_, "TEXT");
    read_into_ = xs_atom(c_, "X_SELECTION_READ");
    xcb_flush(c_);
    thread_ = std::thread([this] { serve(); });
}

x_selection_peer::~x_selection_peer()
{
    // The thread sees the stop within about a tenth of a second, and must be joined before the
    // connection it uses is closed.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    xcb_disconnect(c_);
}

bool x_selection_peer::own(const std::string& selection, const std::string& text)
{
    const xcb_atom_t atom = xs_atom(c_, selection);
    {
        // Stored before the ownership is asked for, since a request may come in as soon as the
        // server has changed the owner.
        std::lock_guard<std::mutex> hold(lock_);
        texts_[atom] = text;
    }
    xcb_set_selection_owner(c_, window_, atom, XCB_CURRENT_TIME);
    return owns(selection);
}

bool x_selection_peer::owns(const std::string& selection)
{
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, xs_atom(c_, selection)), nullptr);
    const bool ours = r && r->owner == window_;
    free(r);
    return ours;
}

std::optional<std::string> x_selection_peer::read(const std::string& selection, const std::function<void()>& pump)
{
    std::unique_lock<std::mutex> hold(lock_);
    // Set before the request goes out: an answer that came first would be wiped by the reset, and
    // the wait would run its full five seconds. There is one set of these fields, so reads must
    // not overlap.
    reading_ = true;
    read_text_.reset();
    // Released so that the serving thread can take the lock in answer() and take() meanwhile.
    hold.unlock();
    xcb_convert_selection(c_, window_, xs_atom(c_, selection), utf8_, read_into_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    hold.lock();
    while (reading_ && std::chrono::steady_clock::now() < deadline) {
        if (!pump) {
            read_done_.wait_until(hold, deadline);
            continue;
        }
        // The owner may be this process: its events must run for it to answer.
        hold.unlock();
        pump();
        hold.lock();
        // Short waits let `pump` run again soon, while an answer still ends the wait at once.
        read_done_.wait_for(hold, std::chrono::milliseconds(10));
    }
    reading_ = false;
    return read_text_;
}

void x_selection_peer::serve()
{
    while (!stop_) {
        // A tenth of a second at a time, to see the stop.
        xcb_generic_event_t* e = xs_next_event(c_, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        if (!e)
            continue;
        // SelectionNotify comes through SendEvent, which sets the top bit: 31 arrives as 159 and
        // would match nothing unmasked.
        const uint8_t type = e->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST) {
            answer(e);
        } else if (type == XCB_SELECTION_NOTIFY) {
            take(reinterpret_cast<const xcb_selection_notify_event_t*>(e)->property);
        } else if (type == XCB_SELECTION_CLEAR) {
            // Another client took it: its text is no longer this one's.
            const auto* r = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
            std::lock_guard<std::mutex> hold(lock_);
            texts_.erase(r->selection);
        }
        free(e);
    }
}

void x_selection_peer::answer(const void* request)
{
    const auto* r = static_cast<const xcb_selection_request_event_t*>(request);
    // An old client names no property: the target's own.
    xcb_atom_t property = r->property ? r->property : r->target;
    std::string held;
    bool has = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = texts_.find(r->selection);
        if (it != texts_.end()) {
            // Copied, so that the lock is not held during the X requests below.
            held = it->second;
            has = true;
        }
    }
    // Counted ahead of the silent check, so a test can see that a request came in though it gets
    // no answer.
    if (has)
        requests_++;
    if (silent_)
        return;
    if (has && r->target == targets_) {
        const xcb_atom_t list[] = {targets_, utf8_, XCB_ATOM_STRING, text_};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 4, list);
    } else if (has && (r->target == utf8_ || r->target == XCB_ATOM_STRING || r->target == text_)) {
        // TEXT leaves the encoding to the owner, so the property is typed UTF8_STRING; the other
        // two targets are their own type.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, r->target == text_ ? utf8_ : r->target,
                            8, uint32_t(held.size()), held.data());
    } else {
        // A refusal is still sent as a notice, with no property, so that the requestor need not
        // wait for a timeout.
        property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t n = {};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r->time;
    n.requestor = r->requestor;
    n.selection = r->selection;
    n.target = r->target;
    n.property = property;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it has selected.
    xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
}

// The answer to this peer's own read: the text in `property`, none there
// when the owner had none (or there was no owner).
void x_selection_peer::take(uint32_t property)
{
    std::string text;
    if (property != XCB_ATOM_NONE) {
        // The length counts units of four bytes, so up to 262144 bytes are fetched; the 1 has the
        // property deleted once it is read to its end.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
        if (r)
            text.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        free(r);
    }
    std::lock_guard<std::mutex> hold(lock_);
    read_text_ = std::move(text);
    reading_ = false;
    read_done_.notify_all();
}
