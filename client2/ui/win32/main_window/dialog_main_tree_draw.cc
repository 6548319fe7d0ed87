// The rows of the main window's tree, each painted whole: a network row
// on its band with its status icon, name, member counter, expand button,
// the VPN domain's warning and busy spinner; a member or join-request row
// with its icon, label and problem icon; a member's presence line.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "common/log.h"

#include <QPainter>

namespace {

// Each call of DrawTreeRow paints one row, and the depth of its index picks the layout: 0 is a
// network, 1 a member or join request, anything deeper a presence line. In a network row the parts
// at the right edge are placed first, each moving text_right to the left, and the name gets what
// remains. Painting also stores the network's tip_limit, so that value follows the latest layout.
constexpr uint32_t counter_colour = 0x705000;

// A frame of an image strip of `frames` frames side by side.
void draw_frame(QPainter& p, const CxAlphaBitmap& strip, int frames, int frame, int x, int y)
{
    const int w = strip.width / frames;
    // A frame number outside the strip draws nothing, so a row without a valid image just keeps
    // the gap.
    if (frame < 0 || frame >= frames)
        return;
    strip.Draw(p, x, y, w, strip.height, frame * w, 0);
}

// DT_END_ELLIPSIS | DT_SINGLELINE, centred vertically or at the top.
void draw_text(QPainter& p, const QRect& r, const QString& text, bool vcenter)
{
    if (r.width() <= 0)
        return;
    // Measured in the painter's current font, so the caller has to set the font before calling.
    const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignLeft | Qt::TextSingleLine | (vcenter ? Qt::AlignVCenter : Qt::AlignTop), shown);
}

// Right and bottom are exclusive edges: span(10, 0, 30, 20) is 20 wide, and the next part can
// start at 30.
QRect span(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

int level_of(const QModelIndex& index)
{
    int level = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        ++level;
    return level;
}

} // namespace

void CDialogMain::DrawTreeRow(QPainter& p, const QRect& row, const QModelIndex& index, bool selected)
{
    const CxTreeLook& look = skin()->main_look.tree_look;
    cx_tree_model& model = tree_->tree_model();
    tree_item item = model.item_of(index);
    if (!item)
        return;
    // The role carries an untyped pointer; node_type() must be checked before it is cast to a
    // network or member, as each case below does.
    auto* ti = static_cast<tree_info*>(index.data(cx_tree_model::info_role).value<void*>());
    const int image = index.data(cx_tree_model::image_role).toInt();
    const QString text = item->text;
    // R and B are computed because QRect::right() and bottom() lie one pixel short: a row at 0
    // with width 200 gives R = 200, not 199.
    const int L = row.left(), T = row.top(), R = row.left() + row.width(), B = row.top() + row.height();
    const int H = row.height();
    p.setFont(tree_->font());

    switch (level_of(index)) {
    case 0: {
        p.fillRect(row, gdi_color(look.background));
        if (!ASSERT(ti) || !ASSERT(ti->node_type() == NT_network))
            return;
        auto* n = static_cast<win32_network*>(ti);
        // The four bands are offline, offline selected, online and online selected, so a selected
        // online network takes index 3.
        gdi_draw_band(p, row, tree_images_.rows[(n->online ? 2 : 0) + (selected ? 1 : 0)]);
        const CxAlphaBitmap& strip = tree_images_.network;
        const int w = strip.width / 10;
        // The margin that centres the icon vertically also serves as its left margin: a row of 24
        // with a strip of 16 gives 4.
        const int m = (H - strip.height) / 2;
        draw_frame(p, strip, 10, image, L + m, T + m);
        int text_left = L + m + w, text_right = R - w;
        draw_frame(p, strip, 10, n->sta && n->sta->expanded ? 7 : 6, R - w, T + m);
        if (n->domain && n->domain->status != 0) {
            text_right -= w;
            draw_frame(p, strip, 10, 4, R - 2 * w + 2 * m, T + m);
        }
        const QColor name_colour = gdi_color(n->online ? look.online_text : look.offline_text);

        QFont bold = tree_->font();
        bold.setBold(item->bold);
        QFont normal = tree_->font();
        normal.setWeight(QFont::Normal);
        // The counter's rectangle is exactly as wide as its text, measured
        // on the painter's own device.
        const QString counter = QString::asprintf("%d/%d", int(n->members.size()) + 1, int(n->capacity));
        // Set before measuring, since the counter is drawn in the normal weight and not in the
        // name's. One is added to the member count: 4 members with a capacity of 32 read 5/32.
        p.setFont(normal);
        const int counter_width = p.fontMetrics().horizontalAdvance(counter);
        const int counter_left = text_right - counter_width;
        p.setPen(gdi_color(counter_colour));
        p.drawText(span(counter_left, T, text_right, B), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   counter);
        text_right = counter_left - 2 * m;
        n->tip_limit = counter_left - m - 16;

        const QString note = network_domain_state_text(n);
        const CxAlphaBitmap& spinner = tree_images_.spinner;
        const int ws = spinner.width / 12;
        const int sm = (H - spinner.height) / 2;
        p.setFont(bold);
        const int name_width = p.fontMetrics().horizontalAdvance(text);
        int spin_x = text_left + 15 + name_width + sm;
        const int spin_y = T + sm;
        // The name, the spinner and a gap of 15 on either side do not fit, so the spinner moves to
        // the right end and the name is cut before it. With 200 pixels from text_left to
        // text_right, ws = 16 and a name of 180, 226 exceeds 200 and the name keeps 169. The
        // note's rectangle then has a negative width, so draw_text leaves the note out.
        if (!note.isEmpty() && name_width + 30 + ws > text_right - text_left) {
            text_right -= 15 + ws;
            spin_x = text_right + sm;
        }
        p.setFont(bold);
        p.setPen(name_colour);
        draw_text(p, span(text_left, T, text_right, B), text, true);
        if (!note.isEmpty()) {
            // The counter is shared by all rows, so their spinners turn in step; the remainder
            // wraps it to the 12 frames.
            draw_frame(p, spinner, 12, int(animation_frame_ % 12), spin_x, spin_y);
            p.setFont(normal);
            draw_text(p, span(text_left + 15 + name_width + ws + 2 * sm, T, text_right, B), note, true);
        }
        return;
    }
    case 1: {
        p.fillRect(row, gdi_color(selected ? look.selected_background : look.background));
        if (!ASSERT(ti) || !ASSERT(item->parent && item->parent->data) ||
            !ASSERT(item->parent->data->node_type() == NT_network))
            return;
        const int left = L + look.child_indent;
        const CxAlphaBitmap& strip = tree_images_.member;
        const int w13 = strip.width / 13;
        const int m = (H - strip.height) / 2;
        draw_frame(p, strip, 13, image, left + m, T + m);
        int text_left = left + w13 + 2 * m, text_right = R;
        // A join request is finished here, because the cast below is valid for members only.
        if (ti->node_type() == NT_pending) {
            p.setPen(gdi_color(look.request_text));
            draw_text(p, span(text_left, T, text_right, B), text, true);
            return;
        }
        if (!ASSERT(ti->node_type() == NT_member))
            return;
        auto* mb = static_cast<win32_member*>(ti);
        if (!ASSERT(mb && mb->p))
            return;
        // The problem icon takes the right edge, and the label is shortened so that it does not
        // run beneath it.
        if (tree_peer_problem(mb->p)) {
            draw_frame(p, strip, 13, 9, R - w13, T + m);
            text_right = R - w13;
        }
        p.setPen(gdi_color(mb->online ? look.online_text : look.offline_text));
        draw_text(p, span(text_left, T, text_right, B), text, true);
        return;
    }
    default:
        p.fillRect(row, gdi_color(selected ? look.selected_background : look.background));
        p.setPen(gdi_color(look.presence_text));
        // Aligned to the top, unlike the other rows, and indented by both amounts to stand under
        // the member's label.
        draw_text(p, span(L + look.child_indent + look.presence_indent, T, R, B), text, false);
        return;
    }
}
