#include "client2/ui/win32/controls/x11_window_gate.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "client2/ui/win32/controls/x11_connection.h"
#include "common/log.h"

namespace {

// How long a held show waits for the window manager at most: its work of
// moments, which a loaded machine stretches. A manager that does not
// answer in time gets the map as before.
constexpr int gate_limit_ms = 2000;
// How long after a map a WM_STATE may come before the window takes its
// manager for one that writes none: managers that write it do so as they
// map the window.
constexpr int gate_learn_ms = 250;

// ICCCM's WM_STATE values of a window that the manager has taken up.
constexpr uint32_t normal_state = 1;
constexpr uint32_t iconic_state = 3;

// The WM_STATE atom of Qt's connection, asked once per connection.
xcb_atom_t wm_state_atom(xcb_connection_t* c)
{
    static xcb_connection_t* asked_on = nullptr;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (asked_on != c) {
        atom = x11_atom(c, "WM_STATE");
        asked_on = c;
    }
    return atom;
}

// Whether the window manager has the window: its WM_STATE is Normal or
// Iconic (absent or Withdrawn when it let the window go).
bool wm_has_window(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_atom_t wm_state = wm_state_atom(c);
    if (wm_state == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wm_state, wm_state, 0, 1), nullptr);
    uint32_t state = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        state = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    free(r);
    return state == normal_state || state == iconic_state;
}

// XCB_MAP_STATE_UNMAPPED, _UNVIEWABLE (mapped, an ancestor not) or
// _VIEWABLE; unmapped when the window is gone.
uint8_t map_state(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const uint8_t state = r ? r->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
    free(r);
    return state;
}

bool x_mapped(xcb_connection_t* c, xcb_window_t w) { return map_state(c, w) != XCB_MAP_STATE_UNMAPPED; }

// Whether a window manager handles the window's maps: one runs (it holds
// the redirection of the root window's children, by which the maps come
// to it) and the window does not bypass it (override-redirect).
bool manager_handles(xcb_connection_t* c, xcb_window_t w)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_window_attributes_cookie_t of_root = xcb_get_window_attributes(c, root);
    xcb_get_window_attributes_cookie_t of_window = xcb_get_window_attributes(c, w);
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, of_root, nullptr);
    xcb_get_window_attributes_reply_t* own = xcb_get_window_attributes_reply(c, of_window, nullptr);
    const bool handles =
        r && (r->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) && own && !own->override_redirect;
    free(r);
    free(own);
    return handles;
}

// Withdraws the window as ICCCM asks of a client: it unmaps the window and
// tells the manager with an UnmapNotify of its own, which also reaches a
// manager that has the window iconic (not mapped) or has not mapped it.
void withdraw_window(xcb_connection_t* c, xcb_window_t w)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_unmap_window(c, w);
    xcb_unmap_notify_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_UNMAP_NOTIFY;
    e.event = root;
    e.window = w;
    e.from_configure = 0;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// A question that the window manager answers once it has handled all
// that came to it before: EWMH's _NET_REQUEST_FRAME_EXTENTS for a window
// of the program's own that is never mapped, which the manager answers
// by writing the window's _NET_FRAME_EXTENTS. A manager handles its
// events in order, so the answer to a question sent after a hide says
// that it is done with the hide and with the map before it, also when it
// dropped that map unseen (openbox drops a map whose withdrawal it finds
// behind it). Each question has a window of its own, so that an answer
// is known for its question's even when a manager (one that went since)
// left earlier ones unanswered; the answer to one answers all before it.
struct manager_ping {
    xcb_connection_t* on = nullptr;
    xcb_atom_t request = XCB_ATOM_NONE;
    xcb_atom_t answer = XCB_ATOM_NONE;
    uint64_t sent = 0;
    uint64_t answered = 0;
    std::map<uint64_t, xcb_window_t> waiting; // by the question's number
};

// Questions left unanswered beyond these are given up, their windows
// destroyed: a manager that went never answers them.
constexpr size_t pings_kept = 16;

manager_ping& ping_state()
{
    static manager_ping p;
    return p;
}

// Whether the running manager says it answers the question (EWMH's
// _NET_SUPPORTED on the root window).
bool manager_answers_pings(xcb_connection_t* c)
{
    const xcb_atom_t supported = x11_atom(c, "_NET_SUPPORTED");
    const xcb_atom_t request = x11_atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE)
        return false;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            found |= v[i] == request;
    }
    free(r);
    return found;
}

// Sends a question; its number, 0 when none could be sent.
uint64_t ping_manager(xcb_connection_t* c)
{
    manager_ping& p = ping_state();
    if (p.on != c) {
        p = manager_ping{};
        p.on = c;
        p.request = x11_atom(c, "_NET_REQUEST_FRAME_EXTENTS");
        p.answer = x11_atom(c, "_NET_FRAME_EXTENTS");
    }
    if (p.request == XCB_ATOM_NONE || p.answer == XCB_ATOM_NONE)
        return 0;
    while (p.waiting.size() >= pings_kept) {
        xcb_destroy_window(c, p.waiting.begin()->second);
        p.waiting.erase(p.waiting.begin());
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = p.request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    p.waiting[++p.sent] = w;
    return p.sent;
}

// When the notice is the answer to a question: the questions up to it are
// answered and their windows go; true.
bool take_answer(xcb_connection_t* c, const xcb_property_notify_event_t* e)
{
    manager_ping& p = ping_state();
    if (p.on != c || e->atom != p.answer || e->state != XCB_PROPERTY_NEW_VALUE)
        return false;
    auto it = p.waiting.begin();
    while (it != p.waiting.end() && it->second != e->window)
        ++it;
    if (it == p.waiting.end())
        return false;
    const uint64_t upto = it->first;
    p.answered = std::max(p.answered, upto);
    while (!p.waiting.empty() && p.waiting.begin()->first <= upto) {
        xcb_destroy_window(c, p.waiting.begin()->second);
        p.waiting.erase(p.waiting.begin());
    }
    xcb_flush(c);
    return true;
}

std::unordered_map<uint32_t, x11_window_gate*>& gates()
{
    static std::unordered_map<uint32_t, x11_window_gate*> by_window;
    return by_window;
}

// Hands each gate the manager's notices of its window; what Qt itself does
// with them comes after.
class gate_watch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        switch (e->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            xcb_connection_t* c = x11_qt_connection();
            if (c && take_answer(c, p)) {
                // A copy: a gate's answer may end in a window's show,
                // queued, but nothing here may change the map.
                const auto all = gates();
                for (const auto& [w, g] : all)
                    g->on_manager_answer(ping_state().answered);
            } else if (c && p->atom == wm_state_atom(c)) {
                if (x11_window_gate* g = find(p->window))
                    g->on_wm_state();
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            if (x11_window_gate* g = find(reinterpret_cast<xcb_map_notify_event_t*>(e)->window))
                g->on_map();
            break;
        case XCB_UNMAP_NOTIFY:
            if (x11_window_gate* g = find(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window))
                g->on_unmap();
            break;
        case XCB_CLIENT_MESSAGE:
            log_close_request(reinterpret_cast<xcb_client_message_event_t*>(e));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A close request (WM_DELETE_WINDOW, what the manager's close button
    // sends) for a gated window, as it comes to the program: Qt drops one
    // for a window that a modal window blocks before the window hears of
    // it, which left no trace in the log.
    static void log_close_request(const xcb_client_message_event_t* m)
    {
        xcb_connection_t* c = x11_qt_connection();
        x11_window_gate* g = find(m->window);
        if (!c || !g || m->format != 32 || m->type != x11_atom(c, "WM_PROTOCOLS") ||
            m->data.data32[0] != x11_atom(c, "WM_DELETE_WINDOW"))
            return;
        const QWidget* modal = QApplication::activeModalWidget();
        const QWidget* popup = QApplication::activePopupWidget();
        log_printf("ui: window %s: close request from the window manager%s%s%s%s\n", g->name(),
                   modal ? ", a modal window up: " : "", modal ? modal->metaObject()->className() : "",
                   popup ? ", a menu up: " : "", popup ? popup->metaObject()->className() : "");
    }

    static x11_window_gate* find(xcb_window_t w)
    {
        auto it = gates().find(w);
        return it == gates().end() ? nullptr : it->second;
    }
};

// Installs the watch once per application object. It is never destroyed:
// the application may call it until its own end, whenever that comes.
void watch_gates_once()
{
    static QPointer<QCoreApplication> installed_on;
    static gate_watch* watch = nullptr;
    if (installed_on && installed_on == QCoreApplication::instance())
        return;
    if (!watch)
        watch = new gate_watch;
    QCoreApplication::instance()->installNativeEventFilter(watch);
    installed_on = QCoreApplication::instance();
}

} // namespace

x11_window_gate::x11_window_gate(QWidget* window, std::function<void()> show) : window_(window), show_(std::move(show))
{
    limit_.setSingleShot(true);
    limit_.setInterval(gate_limit_ms);
    connect(&limit_, &QTimer::timeout, this, [this] { on_limit(); });
    learn_.setSingleShot(true);
    learn_.setInterval(gate_learn_ms);
    connect(&learn_, &QTimer::timeout, this, [this] { on_learn(); });
}

x11_window_gate::~x11_window_gate()
{
    auto it = gates().find(xid_);
    if (it != gates().end() && it->second == this)
        gates().erase(it);
}

// Follows the window's native window, which Qt may make anew.
void x11_window_gate::track()
{
    if (!window_->testAttribute(Qt::WA_WState_Created))
        return;
    const auto w = uint32_t(window_->winId());
    if (w == xid_)
        return;
    auto it = gates().find(xid_);
    if (it != gates().end() && it->second == this)
        gates().erase(it);
    xid_ = w;
    gates()[w] = this;
    map_on_way_ = false;
    watch_gates_once();
}

bool x11_window_gate::may_show()
{
    xcb_connection_t* c = x11_qt_connection();
    on_screen_at_show_ = false;
    if (!c)
        return true;
    if (!window_->testAttribute(Qt::WA_WState_Created) || window_->isModal() || forced_) {
        log_printf("ui: window %s show: at once (%s)\n", name(),
                   forced_ ? "the limit passed" : window_->isModal() ? "a modal run" : "a new window");
        return true;
    }
    track();
    if (done_with_window()) {
        // On the screen already (Qt's own map, taken up): the show's map
        // changes nothing at the server, and no notice of it will come.
        on_screen_at_show_ = xid_ != 0 && map_state(c, xid_) == XCB_MAP_STATE_VIEWABLE;
        log_printf("ui: window %s show: at once%s\n", name(), on_screen_at_show_ ? " (on the screen already)" : "");
        return true;
    }
    if (!held_)
        log_printf("ui: window %s show: held, the window manager %s\n", name(),
                   map_on_way_ ? "has a map on its way" : "still has the window");
    held_ = true;
    if (!limit_.isActive())
        limit_.start();
    return false;
}

void x11_window_gate::shown()
{
    held_ = false;
    settle_ping_ = 0;
    limit_.stop();
    // The answer to a question asked after an earlier hide says nothing
    // of this map.
    ping_no_ = 0;
    track();
    // After a show forced by the limit the manager's last notice may be
    // long gone: nothing of it is waited for. A window that was on the
    // screen as it was shown gets no map from the show: a map waited for
    // then never came, and under a manager that answers no question the
    // next show after a hide waited out the limit for it.
    map_on_way_ = !forced_ && !on_screen_at_show_ && x11_qt_connection() && xid_ != 0;
    on_screen_at_show_ = false;
    map_seen_ = false;
}

void x11_window_gate::mapped_by_qt()
{
    if (!x11_qt_connection() || !window_->testAttribute(Qt::WA_WState_Created))
        return;
    log_printf("ui: window %s mapped by Qt as it left the minimised state\n", name());
    track();
    map_on_way_ = xid_ != 0;
    map_seen_ = false;
    ping_no_ = 0;
}

void x11_window_gate::hidden(bool was_shown)
{
    const bool dropped = held_;
    held_ = false;
    settle_ping_ = 0;
    limit_.stop();
    xcb_connection_t* c = x11_qt_connection();
    if (!c || !window_->testAttribute(Qt::WA_WState_Created))
        return;
    track();
    const char* held_note = dropped ? ", the held show dropped" : "";
    // Qt took the window for hidden, so its hide sent nothing, but the
    // window may be on the screen all the same, or be about to (a map of
    // Qt's own on its way, a manager's late map): the hide takes it off,
    // and its ICCCM notice reaches the manager after that map.
    if (was_shown) {
        log_printf("ui: window %s hide: unmapped%s\n", name(), held_note);
    } else if (xid_ != 0 && (map_on_way_ || x_mapped(c, xid_))) {
        log_printf("ui: window %s hide: hidden to Qt but %s past the gate: withdrawn%s\n", name(),
                   map_on_way_ ? "a map on its way" : "mapped", held_note);
        withdraw_window(c, xid_);
    } else {
        log_printf("ui: window %s hide: hidden already, nothing mapped%s\n", name(), held_note);
    }
    // The map on its way may come to the manager with the hide behind it,
    // which it may take up and withdraw, or drop unseen: its answer to a
    // question after the hide tells when it is done with both.
    if (map_on_way_ && manager_answers_pings(c))
        ping_no_ = ping_manager(c);
}

void x11_window_gate::on_manager_answer(uint64_t answered)
{
    if (ping_no_ != 0 && answered >= ping_no_) {
        ping_no_ = 0;
        map_on_way_ = false;
        release_if_done();
    }
    if (settle_ping_ != 0 && answered >= settle_ping_)
        release_if_done();
}

bool x11_window_gate::done_with_window()
{
    xcb_connection_t* c = x11_qt_connection();
    if (!c || xid_ == 0)
        return true;
    if (!manager_handles(c, xid_)) {
        map_on_way_ = false;
        return true;
    }
    if (map_on_way_)
        return false;
    const uint8_t state = map_state(c, xid_);
    // On the screen by a map that did not go through the gate (Qt's own,
    // as the window left the minimised state): the manager has put it
    // there, and a show only brings Qt's idea of the window in line.
    if (state == XCB_MAP_STATE_VIEWABLE)
        return true;
    if (writes_ == writes::no)
        return state == XCB_MAP_STATE_UNMAPPED;
    return !wm_has_window(c, xid_);
}

// The manager has taken up the map sent.
void x11_window_gate::map_taken()
{
    map_on_way_ = false;
    map_seen_ = false;
    ping_no_ = 0;
    learn_.stop();
    withdraw_if_hidden();
}

// When the program has hidden the window since the map, a manager that
// writes no WM_STATE mapped it after the hide and keeps it: the window is
// withdrawn again. One that writes WM_STATE withdraws it on the hide's
// own notice, which comes to it after the map; a second withdrawal would
// only come to it after what the program asks next.
void x11_window_gate::withdraw_if_hidden()
{
    xcb_connection_t* c = x11_qt_connection();
    if (c && xid_ != 0 && writes_ == writes::no && !window_->isVisible() && x_mapped(c, xid_))
        withdraw_window(c, xid_);
}

void x11_window_gate::on_wm_state()
{
    xcb_connection_t* c = x11_qt_connection();
    if (!c)
        return;
    // Written or taken away, the manager keeps a WM_STATE; one written
    // after the map it made is its answer to the map, whatever it says.
    writes_ = writes::yes;
    learn_.stop();
    if (map_seen_ || wm_has_window(c, xid_))
        map_taken();
    release_if_done();
}

void x11_window_gate::on_map()
{
    xcb_connection_t* c = x11_qt_connection();
    if (!c)
        return;
    // Only the manager maps the window (the program's map goes to it): the
    // map sent is taken up. Whether the manager writes WM_STATE decides
    // what comes of a map after a hide: with it, the manager withdraws the
    // window on the hide's notice behind the map; without it, the program
    // withdraws the window again. Until the window knows which, a hidden
    // window's show stays held: a WM_STATE written around the map tells,
    // or none within the learning time.
    if (writes_ == writes::no) {
        map_taken();
    } else if (wm_has_window(c, xid_)) {
        writes_ = writes::yes;
        map_taken();
    } else {
        map_seen_ = true;
        learn_.start();
        if (window_->isVisible())
            map_on_way_ = false;
    }
    release_if_done();
}

void x11_window_gate::on_unmap() { release_if_done(); }

void x11_window_gate::on_learn()
{
    xcb_connection_t* c = x11_qt_connection();
    if (!c || xid_ == 0)
        return;
    // No notice of WM_STATE came since the map (it would have stopped
    // this): whether the window is still mapped or was hidden since, the
    // manager mapped it without one.
    if (!wm_has_window(c, xid_)) {
        if (writes_ != writes::no)
            log_printf("ui: window %s: the window manager mapped it without a WM_STATE; its maps stand for it\n",
                       name());
        writes_ = writes::no;
    } else {
        writes_ = writes::yes;
    }
    map_taken();
    release_if_done();
}

void x11_window_gate::release_if_done()
{
    if (!held_)
        return;
    if (!done_with_window()) {
        settle_ping_ = 0;
        return;
    }
    // The WM_STATE that a manager takes away as it withdraws the window is
    // not the last of its work: openbox goes on to unmap and reparent the
    // window, and took a map that came before the notices of that for a
    // new one that the window then left at once. So the show goes once the
    // manager has answered a question sent after the window was seen let
    // go (a manager that answers none gets the show at once, as one that
    // writes no WM_STATE).
    xcb_connection_t* c = x11_qt_connection();
    if (writes_ == writes::yes && c) {
        if (settle_ping_ == 0) {
            if (manager_answers_pings(c))
                settle_ping_ = ping_manager(c);
            if (settle_ping_ != 0)
                return;
        } else if (ping_state().answered < settle_ping_) {
            return;
        }
    }
    settle_ping_ = 0;
    // Carried out after Qt has handled the notice that ended the wait; a
    // hide asked meanwhile drops it (hidden).
    QTimer::singleShot(0, this, [this] {
        if (!held_)
            return;
        log_printf("ui: window %s held show goes out: the window manager is done with the window\n", name());
        held_ = false;
        limit_.stop();
        show_();
    });
}

const char* x11_window_gate::name() const { return window_->metaObject()->className(); }

void x11_window_gate::on_limit()
{
    if (!held_)
        return;
    log_printf("ui: window %s shown before the window manager withdrew it\n", name());
    held_ = false;
    forced_ = true;
    show_();
    forced_ = false;
}
