#pragma once

// Another X client on the tests' display, for the X selections (PRIMARY,
// CLIPBOARD) as a program beside the interface sees them: it owns one with
// a text and answers the requests for it, counting them, and reads one as
// any client reads it. Its connection is its own and its events are handled
// on a thread of its own, so that this process's Qt, waiting in its event
// loop, can own the selection it reads or read the one it owns.

#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class x11_selection_peer {
public:
    explicit x11_selection_peer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        read_into_ = atom("_TARNELL_PEER_READ");
        stop_ = atom("_TARNELL_PEER_STOP");
        xcb_flush(c_);
        thread_ = std::thread([this] { run(); });
    }
    ~x11_selection_peer()
    {
        if (thread_.joinable()) {
            // A message to its own window ends the thread's wait for events.
            xcb_client_message_event_t e;
            memset(&e, 0, sizeof e);
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = window_;
            e.type = stop_;
            xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
            xcb_flush(c_);
            thread_.join();
        }
        xcb_disconnect(c_);
    }
    x11_selection_peer(const x11_selection_peer&) = delete;
    x11_selection_peer& operator=(const x11_selection_peer&) = delete;

    bool ok() const { return thread_.joinable(); }

    // Takes `selection` ("PRIMARY", "CLIPBOARD") with `text`; true when the
    // X server says this client owns it.
    bool own(const char* selection, const std::string& text)
    {
        const xcb_atom_t sel = atom(selection);
        {
            std::lock_guard<std::mutex> lock(m_);
            texts_[sel] = text;
        }
        xcb_set_selection_owner(c_, window_, sel, XCB_CURRENT_TIME);
        return owns(selection);
    }
    // Whether this client owns `selection`, as the X server says.
    bool owns(const char* selection)
    {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(selection)), nullptr);
        const bool ours = r && r->owner == window_;
        free(r);
        return ours;
    }
    // The requests of other clients for the contents of a selection it owns
    // (its list of targets included) since it was made.
    int requests() const { return requests_; }

    // `selection`'s text as UTF-8, asked of its owner as any client asks,
    // while this process's events run (it may be the owner); nothing when
    // there is no owner, it refuses, or it does not answer within 5 s.
    std::optional<std::string> read(const char* selection)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            read_done_ = false;
            read_text_.reset();
        }
        xcb_convert_selection(c_, window_, atom(selection), utf8_, read_into_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        (void)QTest::qWaitFor(
            [this] {
                std::lock_guard<std::mutex> lock(m_);
                return read_done_;
            },
            5000);
        std::lock_guard<std::mutex> lock(m_);
        return read_text_;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    void run()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
            const uint8_t type = e->response_type & 0x7f;
            bool stop = false;
            if (type == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
            else if (type == XCB_SELECTION_CLEAR)
                forget(reinterpret_cast<xcb_selection_clear_event_t*>(e)->selection);
            else if (type == XCB_SELECTION_NOTIFY)
                take(*reinterpret_cast<xcb_selection_notify_event_t*>(e));
            else if (type == XCB_CLIENT_MESSAGE)
                stop = reinterpret_cast<xcb_client_message_event_t*>(e)->type == stop_;
            free(e);
            if (stop)
                break;
        }
    }

    void answer(const xcb_selection_request_event_t& r)
    {
        xcb_selection_notify_event_t n;
        memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = XCB_NONE;
        const xcb_atom_t into = r.property == XCB_NONE ? r.target : r.property;
        {
            std::lock_guard<std::mutex> lock(m_);
            auto it = texts_.find(r.selection);
            if (it != texts_.end()) {
                ++requests_;
                if (r.target == targets_) {
                    const xcb_atom_t list[] = {targets_, utf8_, XCB_ATOM_STRING};
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, into, XCB_ATOM_ATOM, 32, 3, list);
                    n.property = into;
                } else if (r.target == utf8_ || r.target == XCB_ATOM_STRING) {
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, into, r.target, 8,
                                        uint32_t(it->second.size()), it->second.data());
                    n.property = into;
                }
            }
        }
        xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }

    void forget(xcb_atom_t selection)
    {
        std::lock_guard<std::mutex> lock(m_);
        texts_.erase(selection);
    }

    void take(const xcb_selection_notify_event_t& n)
    {
        std::optional<std::string> text;
        if (n.property != XCB_NONE) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c_, xcb_get_property(c_, 1, window_, n.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
            if (r && r->format == 8)
                text.emplace(static_cast<const char*>(xcb_get_property_value(r)),
                             size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        std::lock_guard<std::mutex> lock(m_);
        read_text_ = std::move(text);
        read_done_ = true;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_atom_t targets_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE, read_into_ = XCB_ATOM_NONE, stop_ = XCB_ATOM_NONE;
    std::mutex m_;
    std::map<xcb_atom_t, std::string> texts_; // the selections it owns
    std::atomic<int> requests_{0};
    bool read_done_ = false;
    std::optional<std::string> read_text_;
    std::thread thread_;
};
