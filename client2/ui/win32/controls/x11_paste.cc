#include "client2/ui/win32/controls/x11_paste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client2/ui/win32/controls/x11_connection.h"
#include "common/buf_wipe.h"
#include "common/log.h"

// Last: its macros (None, Bool, Status) would rename what other headers
// declare; for the same reason this file is compiled on its own.
#include <X11/Xlib.h>

namespace {

// How long the owner has to answer; Qt waits five seconds, but a password
// edit that hangs that long reads as broken.
constexpr int answer_ms = 2000;
// The longest text taken, in bytes: far beyond any password, and below the
// size at which an owner hands a text over in pieces.
constexpr uint32_t text_max = 64 * 1024;
// The reply read last, larger than the read buffer that libxcb keeps in the
// connection (4 KiB), so that it leaves nothing but zeros there.
constexpr uint32_t flush_bytes = 64 * 1024;
const unsigned char flush_zeros[flush_bytes] = {};

// A connection of the read's own to the display `name`, closed with it.
struct paste_connection {
    explicit paste_connection(const char* name) : c(xcb_connect(name, nullptr)) {}
    ~paste_connection() { xcb_disconnect(c); }
    paste_connection(const paste_connection&) = delete;
    paste_connection& operator=(const paste_connection&) = delete;
    xcb_connection_t* c;
};

// The name of the display that Qt's windows are on, as Xlib's connection
// that Qt opened keeps it (host, number and screen): the one Qt was given
// with -display, or else DISPLAY's. Null when Qt has no Xlib connection.
const char* paste_display_name()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    return display ? DisplayString(display) : nullptr;
}

// The owner's answer to a conversion for window `w`: the property it wrote
// the text in, XCB_ATOM_NONE when it had none in that form, or false when
// no answer came in time.
bool paste_wait_notify(xcb_connection_t* c, xcb_window_t w, std::chrono::steady_clock::time_point deadline,
                       xcb_atom_t& property)
{
    xcb_flush(c);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool ours = (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
                              reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == w;
            if (ours)
                property = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
            free(e);
            if (ours)
                return true;
        }
        if (xcb_connection_has_error(c))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (poll(&p, 1, int(left.count())) < 0 && errno != EINTR) {
            log_printf("paste: poll: %s\n", strerror(errno));
            return false;
        }
    }
}

// UTF-8 into `out`, which has the room: one unit per byte at most. False
// for a text that is not UTF-8.
bool paste_from_utf8(const unsigned char* p, size_t n, std::u16string& out)
{
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                                                                   : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (len == 0 || i + len > n)
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const uint32_t least = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            return false;
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return true;
}

void paste_free_wiped(xcb_get_property_reply_t* r)
{
    if (!r)
        return;
    buf_wipe(r, sizeof *r + size_t(xcb_get_property_value_length(r)));
    free(r);
}

// Reads the text that the owner wrote into `property` of `w`, deleting it.
x11_paste_result paste_take(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t utf8,
                            xcb_atom_t incr, std::u16string& out)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, text_max / 4), nullptr);
    if (!r) {
        log_printf("paste: the selection's text could not be read\n");
        return x11_paste_result::failed;
    }
    x11_paste_result result = x11_paste_result::failed;
    const auto* p = static_cast<const unsigned char*>(xcb_get_property_value(r));
    const size_t n = size_t(xcb_get_property_value_length(r));
    if (r->type == incr) {
        log_printf("paste: the selection's owner hands its text over in pieces; not pasted\n");
    } else if (r->bytes_after != 0) {
        log_printf("paste: the selection's text is longer than %u bytes; not pasted\n", text_max);
    } else if (r->format != 8 || (r->type != utf8 && r->type != XCB_ATOM_STRING)) {
        log_printf("paste: the selection's text came in an unknown form; not pasted\n");
    } else {
        out.reserve(n);
        if (r->type == XCB_ATOM_STRING) {
            // Latin-1: each byte is its code point.
            for (size_t i = 0; i < n; i++)
                out.push_back(char16_t(p[i]));
            result = x11_paste_result::read;
        } else if (paste_from_utf8(p, n, out)) {
            result = x11_paste_result::read;
        } else {
            buf_wipe(out.data(), out.capacity() * sizeof(char16_t));
            out.clear();
            log_printf("paste: the selection's text is not UTF-8; not pasted\n");
        }
    }
    paste_free_wiped(r);
    return result;
}

// Overwrites the connection's read buffer with a reply of zeros larger than
// it: what the text's reply left there is gone before the connection's
// block goes back to the heap. libxcb fills the buffer with one read of
// what the socket holds and reads the rest of a long reply past it, so the
// reply must be there whole before it reads: the server may send the
// reply's head alone first, which would overwrite only its own 32 bytes.
void paste_flush_reads(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, flush_bytes, flush_zeros);
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, flush_bytes / 4);
    xcb_flush(c);
    const int fd = xcb_get_file_descriptor(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms);
    int held = 0;
    while (ioctl(fd, FIONREAD, &held) == 0 && size_t(held) < sizeof(xcb_get_property_reply_t) + flush_bytes &&
           std::chrono::steady_clock::now() < deadline && !xcb_connection_has_error(c)) {
        // The rest follows within moments; poll cannot wait for more
        // bytes than the socket has, so look again a millisecond later.
        poll(nullptr, 0, 1);
    }
    paste_free_wiped(xcb_get_property_reply(c, cookie, nullptr));
}

} // namespace

x11_paste_result x11_paste_read(bool primary, std::u16string& out)
{
    buf_wipe(out.data(), out.capacity() * sizeof(char16_t));
    out.clear();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return x11_paste_result::use_qt;
    // The interface's own text never crossed the display.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && (primary ? clipboard->ownsSelection() : clipboard->ownsClipboard()))
        return x11_paste_result::use_qt;

    // Only the display of the interface's own windows: another one's
    // selections are another desktop's, perhaps another user's.
    const char* display = paste_display_name();
    if (!display) {
        log_printf("paste: the name of the interface's display is unknown\n");
        return x11_paste_result::failed;
    }
    paste_connection pc(display);
    xcb_connection_t* c = pc.c;
    const xcb_screen_t* screen =
        xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) {
        log_printf("paste: no connection to the display\n");
        return x11_paste_result::failed;
    }
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t selection = primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : x11_atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = x11_atom(c, "UTF8_STRING");
    const xcb_atom_t incr = x11_atom(c, "INCR");
    const xcb_atom_t property = x11_atom(c, "TARNELL_PASTE");
    if (selection == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE || property == XCB_ATOM_NONE) {
        log_printf("paste: the display names no atoms\n");
        return x11_paste_result::failed;
    }

    // UTF-8 first; an owner of old that knows only Latin-1 answers STRING.
    // No owner, or one without text, refuses both: nothing to paste.
    x11_paste_result result = x11_paste_result::read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms);
    for (const xcb_atom_t target : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(c, w, selection, target, property, XCB_CURRENT_TIME);
        xcb_atom_t answer = XCB_ATOM_NONE;
        if (!paste_wait_notify(c, w, deadline, answer)) {
            log_printf("paste: the selection's owner gave no answer\n");
            result = xcb_connection_has_error(c) ? x11_paste_result::failed : x11_paste_result::no_answer;
            break;
        }
        if (answer == XCB_ATOM_NONE)
            continue;
        result = paste_take(c, w, answer, utf8, incr, out);
        break;
    }
    paste_flush_reads(c, w, property);
    xcb_destroy_window(c, w);
    return result;
}
