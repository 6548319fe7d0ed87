// The main window's layout: the controls and the areas it draws itself
// placed from the skin's records, kept in place by the layout as the window
// is resized, and the informational panels' texts measured again as their
// width changes.
//
// The layout works in window coordinates; the skinned base draws the
// caption and the menu bar in the window's top strip, so every record's top
// margin counts from below that strip, where the client area begins.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/main_panels.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/text/ui_util.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/gdi_look.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_state.h"

#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The engine state's icons; the tray loads its blink picture itself.
constexpr uint32_t status_icon_ids[5] = {132, 134, 136, 138, 140};
constexpr int32_t min_layout_width = 260;
constexpr int32_t min_layout_height = 350;
// The side margin of the no-network and attach texts (their records').
constexpr int32_t panel_margin = 26;

QString text_of(uint32_t id) { return QString::fromStdString(lng_text(1, id, 0)); }

void move_down(QWidget* w, int d) { w->move(w->x(), w->y() + d); }

} // namespace

int main_panel_lay_out(const main_panel_text& t, QTextLayout& layout)
{
    const uint32_t format = t.look ? t.look->format : 0;
    QTextOption option((format & 0x1) ? Qt::AlignHCenter : (format & 0x2) ? Qt::AlignRight : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Line breaks as the texts write them.
    QString text = t.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(t.font);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0, t.rect.width()));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

ui_rect CDialogMain::client_margins(const int32_t (&m)[4]) const
{
    return ui_rect{m[0], m[1] ? m[1] + client_top() : 0, m[2], m[3]};
}

int CDialogMain::measure(const main_panel_text& t) const
{
    QTextLayout layout;
    return main_panel_lay_out(t, layout);
}

void CDialogMain::InitLayout()
{
    const CxSkin& skin = cx_default_skin;
    const CxMainLook& look = skin.main_look;
    sta_.intro_page = 0;
    for (int i = 0; i < 5; ++i)
        status_icons_[i] = load_icon_resource(status_icon_ids[i]);
    SetSkin(&skin);

    header_.Load(look.header_image);
    power_->SetTransparent(look.power.transparent != 0);
    power_->SetBkColor(look.power.background);
    power_->SetImage(look.power.image);
    power_->SetActiveRect(to_qrect(look.power.active));
    gdi_apply_static_look(*address_, look.address);
    gdi_apply_static_look(*status_, look.status);
    for (int i = 0; i < 8; ++i)
        frame_[i].Load(look.frame_images[i]);
    for (int i = 0; i < 3; ++i)
        arrow_[i].Load(look.arrow.image_ids[i]);
    const CxTextLook* text_looks[4] = {&look.first_text, &look.second_text, &look.third_text, &look.fourth_text};
    for (int i = 0; i < 4; ++i) {
        texts_[i].look = text_looks[i];
        texts_[i].font = gdi_create_font(static_cast<const QWidget*>(this), text_looks[i]->font);
    }
    gdi_apply_button_look(*create_, look.create_button);
    gdi_apply_button_look(*join_, look.join_button);
    gdi_apply_button_look(*cancel_, look.cancel_button);

    tree_->SetBkColor(look.tree_background);

    // The layout, in the client width W.
    const int W = width();
    layout_.Init(std::max(bar_width(), min_layout_width), min_layout_height, true);
    layout_.AddControl(IDC_POWER, look.power.anchor, client_margins(look.power.margins));
    layout_.AddControl(IDC_ADDRESS, look.address.anchor, client_margins(look.address.margins));
    layout_.AddControl(IDC_STATUS_LABEL, look.status.anchor, client_margins(look.status.margins));
    // The tree sits inside its panel's frame.
    const int32_t* tm = look.tree.margins;
    const int32_t tree_margins[4] = {tm[0] + frame_[3].width, tm[1] + frame_[1].height, tm[2] + frame_[4].width,
                                     tm[3] + frame_[6].height};
    layout_.AddControl(IDC_NETWORK_TREE, look.tree.anchor, client_margins(tree_margins));
    layout_.AddRect(&tree_panel_, look.tree.anchor, client_margins(tree_margins));

    // First start: the arrow beside two texts, one under the other.
    main_panel_text& first = texts_[0];
    main_panel_text& second = texts_[1];
    first.text = text_of(IDS_INTRO_1A);
    second.text = text_of(IDS_INTRO_1B);
    arrow_rect_ = ui_rect{0, 0, arrow_[1].width, 0};
    layout_.AddRect(&arrow_rect_, look.arrow.anchor, client_margins(look.arrow.margins));
    layout_.AddRect(&first.rect, look.first_text.anchor, client_margins(look.first_text.margins));
    layout_.AddRect(&second.rect, look.second_text.anchor, client_margins(look.second_text.margins));
    first.rect.bottom = first.rect.top + measure(first);
    second.rect.top = first.rect.bottom + look.second_text.margins[1];
    second.rect.bottom = second.rect.top + measure(second);
    arrow_rect_.bottom = second.rect.top + arrow_[2].height;

    // No network: a text over the create and join buttons, in a panel one
    // and a half times as wide as the wider button.
    main_panel_text& third = texts_[2];
    third.text = text_of(IDS_INTRO_2A);
    QSize create_size, join_size;
    create_->GetBestSize(create_size);
    join_->GetBestSize(join_size);
    const int bw = std::max(create_size.width(), join_size.width());
    no_network_width_ = main_panel_width(bw);
    third.rect = ui_rect{panel_margin, client_top() + look.third_text.margins[1], W - panel_margin, 0};
    fit_panel_text(third, no_network_width_, W, {});
    const ui_rect c = main_panel_button(W, bw, create_size.height(), third.rect.bottom + look.create_button.margins[1]);
    create_->setGeometry(to_qrect(c));
    const ui_rect j = main_panel_button(W, bw, create_size.height(), c.bottom + look.join_button.margins[1]);
    join_->setGeometry(to_qrect(j));
    layout_.AddControl(IDC_CREATE_NET_BUTTON, look.create_button.anchor, ui_rect{});
    layout_.AddControl(IDC_JOIN_NET_BUTTON, look.join_button.anchor, ui_rect{});

    // Attach pending: a text over the cancel button.
    main_panel_text& fourth = texts_[3];
    attach_template_ = QString::fromStdString(lng_format_text(IDS_I_ATTACH_PENDING));
    const std::string email = text_one_line(sta_.email);
    fourth.text = QString::fromStdString(ui_str_format(attach_template_.toStdString().c_str(), email.c_str()));
    cancel_->setText(text_of(IDS_B_CANCEL_REQUEST));
    cancel_->hide();
    QSize cancel_size;
    cancel_->GetBestSize(cancel_size);
    attach_width_ = main_panel_width(cancel_size.width());
    fourth.rect = ui_rect{panel_margin, client_top() + look.fourth_text.margins[1], W - panel_margin, 0};
    fit_panel_text(fourth, attach_width_, W, {});
    cancel_->setGeometry(to_qrect(main_panel_button(W, cancel_size.width(), cancel_size.height(),
                                                    fourth.rect.bottom + look.cancel_button.margins[1])));
    layout_.AddControl(IDC_CANCEL_REQUEST, look.cancel_button.anchor, ui_rect{});

    layout_.Start();
}

// A panel text of the no-network or attach panel: across the client between
// the side margins while the window is narrower than its panel allows, a
// centred column of the panel's width beyond that; measured again, and the
// buttons under it follow a change of its height.
void CDialogMain::fit_panel_text(main_panel_text& t, int panel_width, int width,
                                 std::initializer_list<CxTextButton*> buttons)
{
    const int old_height = t.rect.height();
    uint32_t flags = PANEL_anchor_left | PANEL_anchor_right;
    t.rect.left = panel_margin;
    t.rect.right = width - panel_margin;
    main_panel_fit_text(t.rect, flags, panel_width, width, panel_margin);
    t.rect.bottom = t.rect.top + measure(t);
    const int d = t.rect.height() - old_height;
    if (d == 0 || buttons.size() == 0)
        return;
    for (CxTextButton* b : buttons) {
        const ui_rect before = to_ui_rect(b->geometry());
        move_down(b, d);
        layout_.ShiftControl(b, to_ui_rect(b->geometry()), before);
    }
}

void CDialogMain::measure_intro_texts()
{
    main_panel_text& first = texts_[0];
    main_panel_text& second = texts_[1];
    const int d = measure(first) - first.rect.height();
    const int d2 = measure(second) - second.rect.height();
    if (d == 0 && d2 == 0)
        return;
    const ui_rect old_first = first.rect, old_second = second.rect, old_arrow = arrow_rect_;
    first.rect.bottom += d;
    second.rect.top += d;
    second.rect.bottom += d + d2;
    arrow_rect_.bottom += d;
    layout_.ShiftRect(&first.rect, old_first);
    layout_.ShiftRect(&second.rect, old_second);
    layout_.ShiftRect(&arrow_rect_, old_arrow);
}

void CDialogMain::set_intro_texts(uint32_t page)
{
    if (page == intro_texts_page_)
        return;
    intro_texts_page_ = page;
    const bool offline = page == PANEL_offline;
    texts_[0].text = text_of(offline ? IDS_I_OFFLINE_A : IDS_INTRO_1A);
    texts_[1].text = text_of(offline ? IDS_I_OFFLINE_B : IDS_INTRO_1B);
    if (layout_.started())
        measure_intro_texts();
}

void CDialogMain::relayout_panels(int width)
{
    if (panel_mode <= PANEL_offline)
        measure_intro_texts();
    if (panel_mode < 4)
        fit_panel_text(texts_[2], no_network_width_, width, {create_, join_});
    fit_panel_text(texts_[3], attach_width_, width, {cancel_});
}

void CDialogMain::UpdateAttachText()
{
    main_panel_text& fourth = texts_[3];
    const std::string email = text_one_line(sta_.email);
    fourth.text = QString::fromStdString(ui_str_format(attach_template_.toStdString().c_str(), email.c_str()));
    fit_panel_text(fourth, attach_width_, width(), {cancel_});
    update();
}

void CDialogMain::resizeEvent(QResizeEvent* e)
{
    CxDialog::resizeEvent(e);
    if (!isMinimized() && skin() && layout_.started())
        relayout_panels(e->size().width());
    SaveWindowRect();
}

void CDialogMain::OnMoving(QRect& dragged) { layout_.OnMoving(dragged); }

QIcon CDialogMain::StatusIcon() const
{
    const uint32_t s = sta_.state;
    if (s > 16)
        return status_icons_[0];
    if (s >= 13)
        return status_icons_[1];
    if (s >= 7)
        return status_icons_[2];
    if (s == 6)
        return status_icons_[3];
    return status_icons_[4];
}
