// The skinned window's menu bar: laying out and drawing its items, the
// keyboard and the pointer over it, and its popups, one at a time. The
// state of the bar is menu_bar_state's; this file feeds it from the
// window's events (the keys through an application event filter while the
// window is active, the pointer and keys over an open popup through a
// filter on that popup) and carries out what it asks for.

#include "client2/ui/win32/controls/cx_dialog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/log.h"

namespace {

// A key as the bar reads it.
uint32_t bar_key_of(const QKeyEvent* k)
{
    switch (k->key()) {
    case Qt::Key_Alt:
        return BAR_KEY_ALT;
    case Qt::Key_F10:
        return BAR_KEY_F10;
    case Qt::Key_Shift:
        return BAR_KEY_SHIFT;
    case Qt::Key_Left:
        return BAR_KEY_LEFT;
    case Qt::Key_Right:
        return BAR_KEY_RIGHT;
    case Qt::Key_Up:
        return BAR_KEY_UP;
    case Qt::Key_Down:
        return BAR_KEY_DOWN;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return BAR_KEY_ENTER;
    case Qt::Key_Escape:
        return BAR_KEY_ESCAPE;
    default:
        // Character keys carry their upper-case code point.
        return k->key() > 0 && k->key() < 0x01000000 ? uint32_t(k->key()) : BAR_KEY_OTHER;
    }
}

} // namespace

bool CxDialog::SetMenu(QMenu* menu)
{
    if (popup_)
        popup_->close();
    if (menu_ != menu)
        delete menu_;
    menu_ = menu;
    if (menu_ && menu_->parent() != this)
        menu_->setParent(this, menu_->windowFlags());
    RedrawMenuBar();
    return true;
}

void CxDialog::LayoutMenuBar()
{
    item_rects_.clear();
    bar_width_ = 0;
    std::vector<std::string> texts;
    if (skin_ && menu_ && !menu_->actions().isEmpty()) {
        QFontMetrics fm(caption_font_);
        int top = images_->caption[1].height, bottom = top + images_->bar[1].height - 1;
        int x = images_->bar[0].width;
        for (QAction* a : menu_->actions()) {
            // Measured as stored, the ampersands included.
            int w = images_->open[0].width + images_->open[2].width + fm.horizontalAdvance(a->text());
            item_rects_.push_back({x, top, x + w, bottom});
            texts.push_back(a->text().toStdString());
            x += w;
        }
        bar_width_ = x + images_->bar[2].width;
    }
    bar_.set_items(std::move(texts));
    update_margins();
}

void CxDialog::RedrawMenuBar()
{
    LayoutMenuBar();
    if (skin_)
        update(0, images_->caption[1].height, width(), images_->bar[1].height);
}

QRect CxDialog::menu_item_rect(int index) const
{
    if (index < 0 || index >= static_cast<int>(item_rects_.size()))
        return {};
    return to_qrect(item_rects_[size_t(index)]);
}

int CxDialog::MenuItemFromMnemonic(uint32_t key) const
{
    std::vector<std::string> texts;
    if (menu_)
        for (QAction* a : menu_->actions())
            texts.push_back(a->text().toStdString());
    return menu_item_from_mnemonic(texts, key);
}

int CxDialog::MenuItemFromPoint(QPoint p) const
{
    for (size_t i = 0; i < item_rects_.size(); ++i) {
        const ui_rect& r = item_rects_[i];
        if (p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

void CxDialog::SelectMenuItem(int index, bool open)
{
    apply(bar_.select(index, open));
}

void CxDialog::TrackMenuHover(hit_code hit, QPoint p)
{
    apply(bar_.hover(hit == HTMENU, MenuItemFromPoint(p), p.x(), p.y()));
}

void CxDialog::apply(const menu_bar_state::effects& e)
{
    if (e.cancel_popup && popup_)
        popup_->close();
    if (e.redraw && skin_)
        update(0, images_->caption[1].height, width(), images_->bar[1].height);
    if (e.open_now)
        TrackMenuPopup();
    if (e.open_posted)
        QMetaObject::invokeMethod(this, &CxDialog::open_menu_posted, Qt::QueuedConnection);
}

// The re-open that a switch asked for: it waits until the popup that was
// open has gone, so popups never nest.
void CxDialog::open_menu_posted()
{
    if (popup_) {
        open_when_hidden_ = true;
        return;
    }
    TrackMenuPopup();
}

void CxDialog::TrackMenuPopup()
{
    if (popup_ || !menu_ || !bar_.popup_started())
        return;
    int index = bar_.selection();
    QMenu* sub = menu_->actions()[index]->menu();
    if (!sub) {
        log_printf("ui: bar item %d has no popup\n", index);
        apply(bar_.popup_ended());
        return;
    }
    popup_done();
    RedrawMenuBar();

    popup_look_ = std::make_unique<CxMenu>(skin_->popup_look, sub);
    OnInitMenuPopup(sub, index, true);
    popup_look_->MarkOwnerDraw();

    // Below the item's left edge, inside the work area of the screen
    // nearest to it; above the item when there is no room below.
    QRect item = menu_item_rect(index).translated(ui_map_to_global(this, QPoint(0, 0)));
    QSize size = sub->sizeHint();
    QPoint at(item.left(), item.top() + item.height());
    if (QScreen* screen = ui_nearest_screen(item)) {
        QRect a = screen->availableGeometry();
        at.setX(menu_bar_popup_x(item.left(), size.width(), to_ui_rect(a)));
        if (at.y() + size.height() > a.bottom() + 1 && item.top() - size.height() >= a.top())
            at.setY(item.top() - size.height());
    }

    for (QMenu* m : cx_menu_tree(sub)) {
        m->installEventFilter(this);
        popup_menus_.emplace_back(m);
    }
    popup_connections_.push_back(connect(sub, &QMenu::aboutToHide, this, &CxDialog::popup_hidden));
    popup_connections_.push_back(connect(sub, &QMenu::triggered, this, [this](QAction* a) {
        if (uint32_t id = cx_menu_command(a))
            OnCommand(id);
    }));
    popup_ = sub;
    sub->popup(at);
}

void CxDialog::popup_hidden()
{
    for (const QPointer<QMenu>& m : popup_menus_)
        if (m)
            m->removeEventFilter(this);
    popup_menus_.clear();
    popup_ = nullptr;
    // The chosen command's signal comes after the popup hid; the rest of the
    // popup's things go once it has.
    QMetaObject::invokeMethod(this, &CxDialog::popup_done, Qt::QueuedConnection);
    apply(bar_.popup_ended());
    if (open_when_hidden_) {
        open_when_hidden_ = false;
        QMetaObject::invokeMethod(this, &CxDialog::open_menu_posted, Qt::QueuedConnection);
    }
}

void CxDialog::popup_done()
{
    if (popup_)
        return;
    for (const QMetaObject::Connection& c : popup_connections_)
        disconnect(c);
    popup_connections_.clear();
    popup_look_.reset();
}

void CxDialog::draw_menu_bar(QPainter& p) const
{
    if (item_rects_.empty())
        return;
    gdi_draw_band(p, QRect(0, images_->caption[1].height, width(), images_->bar[1].height), images_->bar);
    for (size_t i = 0; i < item_rects_.size(); ++i)
        DrawMenuItem(p, static_cast<int>(i));
}

void CxDialog::DrawMenuItem(QPainter& p, int index) const
{
    if (index < 0 || index >= static_cast<int>(item_rects_.size()) || index >= menu_->actions().size())
        return;
    QAction* a = menu_->actions()[index];
    QRect r = to_qrect(item_rects_[size_t(index)]);
    bool disabled = !a->isEnabled();
    if (index == bar_.selection())
        gdi_draw_band(p, r, bar_.popup_open() ? images_->open : images_->hot);
    else
        images_->bar[1].Draw(p, r.left(), r.top(), r.width(), r.height() + 1);

    p.save();
    p.setFont(caption_font_);
    // Mnemonic underlines show only in keyboard mode.
    int flags = Qt::AlignCenter | Qt::TextSingleLine |
                (bar_.keyboard_mode() ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    int32_t shadow = disabled ? skin_->disabled_shadow_color : skin_->menu_shadow_color;
    if (shadow != cx_no_color) {
        p.setPen(gdi_color(uint32_t(shadow)));
        p.drawText(r.translated(1, 1), flags, a->text());
    }
    p.setPen(gdi_color(disabled ? skin_->disabled_text_color : skin_->menu_text_color));
    p.drawText(r, flags, a->text());
    p.restore();
}

bool CxDialog::eventFilter(QObject* watched, QEvent* e)
{
    for (const QPointer<QMenu>& m : popup_menus_)
        if (watched == m)
            return popup_event(m, e);
    if (filtering_keys_ && e->type() == QEvent::Enter && watched != this) {
        // The pointer went from the top strip straight onto a control: it
        // left the strip.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && pressed_button_ == HTNOWHERE && !dragging_) {
            set_hot_button(HTNOWHERE);
            apply(bar_.leave());
        }
        return ui_dialog::eventFilter(watched, e);
    }
    if (filtering_keys_ && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        // A key reaches the focus widget first and may go up to its parents;
        // the bar reads it once, at the first.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (watched == first && first->window() == this)
            return key_event(static_cast<QKeyEvent*>(e));
    }
    return ui_dialog::eventFilter(watched, e);
}

bool CxDialog::key_event(QKeyEvent* k)
{
    if (QApplication::activePopupWidget())
        return false;
    uint32_t key = bar_key_of(k);
    bool system = k->key() == Qt::Key_Alt || k->key() == Qt::Key_F10 || (k->modifiers() & Qt::AltModifier);
    menu_bar_state::effects e;
    if (k->type() == QEvent::KeyPress) {
        e = system ? bar_.sys_key_down(key) : bar_.key_down(key);
    } else {
        // A held key repeats as presses only, as the system keys did.
        if (k->isAutoRepeat() || !system)
            return false;
        e = bar_.sys_key_up(key);
    }
    apply(e);
    return e.consumed;
}

// The open popup's pointer and keys: moves over the bar switch popups, a
// press on the bar keeps it as it is, Escape at the popup's top level leaves
// the bar active, Left and Right move along the bar.
bool CxDialog::popup_event(QMenu* menu, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove: {
        QPoint p = mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        menu_bar_state::effects fx = bar_.hover(HitTest(p) == HTMENU, MenuItemFromPoint(p), p.x(), p.y());
        apply(fx);
        return fx.cancel_popup;
    }
    case QEvent::MouseButtonPress: {
        QPoint p = mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        if (HitTest(p) == HTMENU)
            bar_.popup_bar_press();
        return false;
    }
    case QEvent::KeyPress: {
        QAction* active = menu->activeAction();
        menu_bar_state::effects fx =
            bar_.popup_key(bar_key_of(static_cast<QKeyEvent*>(e)), menu == popup_, active && active->menu());
        apply(fx);
        return fx.consumed;
    }
    default:
        return false;
    }
}
