/*
 * Decodes a message box's style, picks its button labels, maps its result and computes where its
 * parts go. The template function turns dialog units into pixels, and the layout function then
 * adjusts those rectangles to the measured message and the label lengths. The label lengths passed
 * to the layout should come from the labels chosen here, since an empty second one switches it to
 * a single button.
 */
#include "client2/ui/requests/msgbox_layout.h"

#include <algorithm>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"

msgbox_style msgbox_decode(uint32_t style)
{
    msgbox_style s;
    s.type = style & 0xF;
    // The four icon bits are compared as one value, not singly: 0x30 is the warning, though it
    // contains the bits of 0x10 and 0x20.
    switch (style & 0xF0) {
    case MB_ICONHAND:
        s.icon = msgbox_icon::error;
        break;
    case MB_ICONQUESTION:
        s.icon = msgbox_icon::question;
        break;
    case MB_ICONEXCLAMATION:
        s.icon = msgbox_icon::warning;
        break;
    case MB_ICONASTERISK:
        s.icon = msgbox_icon::information;
        break;
    default:
        s.icon = msgbox_icon::application;
        break;
    }
    s.default_button = (style & 0xF00) == MB_DEFBUTTON2 ? 2 : 1;
    s.markup = (style & MB_MARKUP) != 0;
    return s;
}

void msgbox_labels(uint32_t type, const std::optional<std::string>& label1, const std::optional<std::string>& label2,
                   std::string& out1, std::string& out2)
{
    uint32_t default1 = 0, default2 = 0;
    if (type == MB_OK) {
        default1 = 150;
    } else if (type == MB_OKCANCEL) {
        default1 = 150;
        default2 = 151;
    } else if (type == MB_YESNO) {
        default1 = 152;
        default2 = 153;
    }
    // A label that is given but empty still counts as given, so it suppresses the default; an
    // empty second label thus turns an OK/Cancel box into a one-button box.
    out1 = label1 ? *label1 : default1 ? lng_text(1, default1, 0) : std::string();
    out2 = label2 ? *label2 : default2 ? lng_text(1, default2, 0) : std::string();
}

int msgbox_result(uint32_t type, int closed_with)
{
    if (type == MB_YESNO) {
        if (closed_with == IDOK)
            return IDYES;
        // Any close reported as IDCANCEL counts as No in a Yes/No box.
        if (closed_with == IDCANCEL)
            return IDNO;
    }
    return closed_with;
}

namespace {

void move_by(ui_rect& r, int32_t dx, int32_t dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

} // namespace

msgbox_template msgbox_template_px(int32_t bx, int32_t by)
{
    msgbox_template t;
    t.client_width = dlu_to_px(182, bx, 4);
    t.client_height = dlu_to_px(116, by, 8);
    t.button1 = dlu_rect(24, 56, 56, 14, bx, by);
    t.button2 = dlu_rect(90, 56, 44, 14, bx, by);
    t.icon = dlu_rect(7, 7, 21, 20, bx, by);
    t.message = dlu_rect(40, 8, 134, 20, bx, by);
    // Running from -5 to 187 units, the line passes both edges of the 182-unit client area.
    t.separator = dlu_rect(-5, 80, 192, 1, bx, by);
    t.check = dlu_rect(40, 37, 135, 10, bx, by);
    return t;
}

msgbox_placement msgbox_layout(const msgbox_template& t, int32_t best_width, int32_t best_height, int32_t label1_len,
                               int32_t label2_len)
{
    msgbox_placement p;
    const ui_rect& e = t.message;
    // The width only grows, while the height difference may be negative and is handled below.
    int32_t dw = std::max(0, best_width - e.width());
    int32_t dh = best_height - e.height();
    int32_t band = t.check.bottom - e.bottom;

    // A message taller than the template grows down; a shorter one is
    // centred on the template's message.
    if (dh >= 0) {
        p.message = {e.left, e.top, e.left + e.width() + dw, e.top + best_height};
    } else {
        int32_t mid = (e.top + e.bottom) / 2;
        p.message = {e.left, mid - best_height / 2, e.left + e.width() + dw, mid + best_height / 2};
        // A shorter message must not pull the buttons up, so its negative growth is dropped.
        dh = 0;
    }
    // From here `dh` is the net vertical shift, negative when the message grew less than the
    // removed band. In template units the band is 47 - 28 = 19, so a message 40 high instead of 20
    // moves the buttons down by 1.
    dh -= band;

    // The window ends where the separator began, moved as the message grew.
    p.client_width = t.client_width + dw;
    p.client_height = t.separator.top + dh;

    // Button 1 takes button 2's width and keeps its right edge.
    p.button1 = t.button1;
    p.button2 = t.button2;
    p.button1.left = p.button1.right - p.button2.width();

    if (label2_len == 0) {
        // Button 2 keeps its template place, so the caller must check `one_button` before using
        // it.
        p.one_button = true;
        int32_t x = (p.client_width - p.button1.width()) / 2;
        move_by(p.button1, x - p.button1.left, dh);
        return p;
    }
    // The longer label sets one width for both buttons, at 6 pixels a unit plus 10: 12 units need
    // 82. Buttons already that wide keep their size and gap.
    int32_t w = 6 * std::max(label1_len, label2_len) + 10;
    if (p.button1.width() < w || p.button2.width() < w) {
        p.button1.right = p.button1.left + w;
        p.button2.left = p.button1.right + 10;
        p.button2.right = p.button2.left + w;
    }
    int32_t pair = p.button2.right - p.button1.left;
    // One shift for both buttons centres the pair and keeps its gap. With a width of 182 and
    // buttons spanning 36 to 134, it is (182 - 98) / 2 - 36 = 6.
    int32_t dx = (p.client_width - pair) / 2 - p.button1.left;
    move_by(p.button1, dx, dh);
    move_by(p.button2, dx, dh);
    return p;
}
