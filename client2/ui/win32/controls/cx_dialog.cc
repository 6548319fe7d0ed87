/*
 * Gives a dialog a frameless, self-drawn caption and menu bar once SetSkin has run; before that,
 * painting and mouse events go to ui_dialog. SetSkin loads the images, and their sizes then drive
 * the hit-testing, the top margin and the painting. The mouse handlers turn a point into a hit
 * code, then into a button press, a caption drag, a resize or a call on bar_, whose answer goes
 * through apply. hot_button_, pressed_button_ and dragging_ carry a gesture from press to release.
 */
#include "client2/ui/win32/controls/cx_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include "client2/ui/layout/layout.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// An empty set means that the hit is not on a resizing edge; mousePressEvent relies on this to
// start no resize for a press on the menu bar.
Qt::Edges resize_edges(hit_code hit)
{
    switch (hit) {
    case HTLEFT:
        return Qt::LeftEdge;
    case HTRIGHT:
        return Qt::RightEdge;
    case HTTOP:
        return Qt::TopEdge;
    case HTBOTTOM:
        return Qt::BottomEdge;
    case HTTOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

bool is_caption_button(hit_code hit)
{
    return hit == HTMINBUTTON || hit == HTCLOSE;
}

// Only a client that can place its own windows drags them itself, so that
// the drag can hold to the work area's edges; elsewhere (Wayland) the
// compositor moves the window and snaps it as it does.
bool own_move()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

CxDialog::CxDialog(uint32_t template_id, QWidget* parent, ui_window_type type)
    : ui_dialog(template_id, parent, type)
{
}

CxDialog::~CxDialog()
{
    // Closing the popup runs popup_hidden, which clears popup_. popup_done returns early while
    // popup_ is set, so it has to come second, and it is called directly because the call
    // popup_hidden queued is dropped with this object.
    if (popup_)
        popup_->close();
    popup_done();
    if (filtering_keys_)
        qApp->removeEventFilter(this);
}

void CxDialog::SetSkin(const CxSkin* skin)
{
    setWindowIcon(load_icon_resource(skin->icon_id));

    images_ = std::make_unique<images>();
    images_->buttons.Load(skin->button_strip);
    for (int i = 0; i < 3; ++i) {
        images_->caption[i].Load(skin->caption_images[i]);
        images_->bar[i].Load(skin->bar_images[i]);
        images_->hot[i].Load(skin->hot_item_images[i]);
        images_->open[i].Load(skin->open_item_images[i]);
    }
    caption_font_ = gdi_create_font(static_cast<const QWidget*>(this), skin->caption_font);

    // Set only after the images and the font are loaded: the other methods take a non-null skin_
    // to mean that images_ can be used.
    skin_ = skin;
    // A frameless window of an ordinary type: the window manager still
    // lists, focuses and moves it.
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Without tracking, Qt sends moves only while a button is held, and neither the hot items nor
    // the resize cursors would follow the pointer.
    setMouseTracking(true);
    // Also sets the top margin, through update_margins, so it needs skin_ and the images in place.
    LayoutMenuBar();
    update_mask();
}

frame_metrics CxDialog::metrics() const
{
    frame_metrics m;
    if (!skin_)
        return m;
    m.button_top = skin_->button_top;
    m.button_right = skin_->button_right;
    m.button_gap = skin_->button_gap;
    // The strip holds six cells side by side: three states of the minimise button, then three of
    // the close button.
    m.button_width = images_->buttons.width / 6;
    m.button_height = images_->buttons.height;
    m.caption_left_height = images_->caption[0].height;
    m.caption_height = images_->caption[1].height;
    m.bar_height = images_->bar[1].height;
    m.has_bar = !item_rects_.empty();
    return m;
}

hit_code CxDialog::HitTest(QPoint p) const
{
    return frame_hit_test(p.x(), p.y(), ui_rect{0, 0, width(), height()}, metrics());
}

int CxDialog::strip_height() const
{
    if (!skin_)
        return 0;
    return images_->caption[1].height + bar_height();
}

int CxDialog::bar_height() const
{
    return skin_ && !item_rects_.empty() ? images_->bar[1].height : 0;
}

// Reserves the strip at the top so that a layout places the child widgets below what paintEvent
// draws. LayoutMenuBar calls it after refilling item_rects_, since the bar counts towards the
// height only when it has items.
void CxDialog::update_margins()
{
    if (skin_)
        setContentsMargins(0, strip_height(), 0, 0);
}

// The window's shape: a rounded rectangle with the skin's corner ellipse,
// hard-edged, one pixel beyond the window's right and bottom edges as the
// region has always been made.
void CxDialog::update_mask()
{
    if (!skin_ || skin_->corner_width == 0 || skin_->corner_height == 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    // The skin gives the ellipse's full width and height while addRoundedRect takes radii, hence
    // the halves: a corner 16 wide has a radius of 8.
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), skin_->corner_width / 2.0,
                        skin_->corner_height / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CxDialog::resizeEvent(QResizeEvent* e)
{
    ui_dialog::resizeEvent(e);
    // The mask is made for one window size; a stale one would cut off the part a larger window has
    // gained.
    update_mask();
}

void CxDialog::paintEvent(QPaintEvent* e)
{
    if (!skin_) {
        ui_dialog::paintEvent(e);
        return;
    }
    QPainter p(this);
    gdi_draw_band(p, QRect(0, 0, width(), images_->caption[1].height), images_->caption);
    draw_caption_button(p, HTMINBUTTON);
    draw_caption_button(p, HTCLOSE);
    draw_menu_bar(p);
}

void CxDialog::draw_caption_button(QPainter& p, hit_code button) const
{
    int bw = images_->buttons.width / 6, bh = images_->buttons.height;
    // 0 is at rest, 1 hot, 2 pressed. A button looks pressed only while the pointer is on it, and
    // while one button is held the other stays at rest. A held close button gives cell 2 + 3 = 5,
    // the last in the strip.
    int state = 0;
    if (hot_button_ == button)
        state = pressed_button_ == button ? 2 : pressed_button_ == HTNOWHERE ? 1 : 0;
    int cell = state + (button == HTCLOSE ? 3 : 0);
    // Positions count from the right edge. With width 400, button_right 5, button_gap 2 and cells
    // 20 wide, close starts at 375 and minimise at 353, ending 2 pixels before it.
    int x = button == HTCLOSE ? width() - skin_->button_right - bw
                              : width() - skin_->button_right - skin_->button_gap - 2 * bw;
    images_->buttons.Draw(p, x, skin_->button_top, bw, bh, cell * bw, 0);
}

void CxDialog::set_hot_button(hit_code hit)
{
    if (hit == hot_button_)
        return;
    // Only a change that involves a caption button alters the picture; moves between other areas
    // are just recorded.
    bool redraw = is_caption_button(hot_button_) || is_caption_button(hit);
    hot_button_ = hit;
    if (redraw && skin_)
        update(0, 0, width(), images_->caption[1].height);
}

void CxDialog::update_cursor(hit_code hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        setCursor(Qt::SizeHorCursor);
        break;
    case HTTOP:
    case HTBOTTOM:
        setCursor(Qt::SizeVerCursor);
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void CxDialog::mousePressEvent(QMouseEvent* e)
{
    QPoint p = e->position().toPoint();
    hit_code hit = skin_ ? HitTest(p) : HTCLIENT;
    if (hit == HTCLIENT || hit == HTNOWHERE || e->button() != Qt::LeftButton) {
        ui_dialog::mousePressEvent(e);
        return;
    }
    if (is_caption_button(hit)) {
        // The press holds the pointer until the release decides.
        pressed_button_ = hit;
        set_hot_button(hit);
        // set_hot_button returns early when the pointer was already on the button, so the pressed
        // look needs its own repaint.
        update(0, 0, width(), images_->caption[1].height);
        return;
    }
    // Presses on the caption and the edges reach the bar too, with item -1.
    apply(bar_.click(MenuItemFromPoint(p)));
    if (hit == HTCAPTION) {
        if (own_move()) {
            dragging_ = true;
            // Kept in screen coordinates, because positions relative to the window shift as the
            // window moves.
            drag_from_ = e->globalPosition().toPoint();
            drag_origin_ = pos();
        } else if (windowHandle()) {
            windowHandle()->startSystemMove();
        }
    } else if (Qt::Edges edges = resize_edges(hit); edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
    }
}

void CxDialog::mouseMoveEvent(QMouseEvent* e)
{
    if (!skin_) {
        ui_dialog::mouseMoveEvent(e);
        return;
    }
    QPoint p = e->position().toPoint();
    if (dragging_) {
        drag_to(e->globalPosition().toPoint());
        return;
    }
    hit_code hit = HitTest(p);
    // While a caption button is held, only its hot state follows the pointer; the cursor and the
    // menu bar stay as they are.
    if (pressed_button_ != HTNOWHERE) {
        set_hot_button(hit);
        return;
    }
    update_cursor(hit);
    set_hot_button(hit);
    TrackMenuHover(hit, p);
    ui_dialog::mouseMoveEvent(e);
}

void CxDialog::mouseReleaseEvent(QMouseEvent* e)
{
    // Only the left button ends a drag; releasing another one leaves it running.
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        return;
    }
    if (pressed_button_ == HTNOWHERE || e->button() != Qt::LeftButton) {
        ui_dialog::mouseReleaseEvent(e);
        return;
    }
    hit_code pressed = pressed_button_;
    // Cleared before the command runs, so that a handler of OnSysCommand finds no button held.
    pressed_button_ = HTNOWHERE;
    hit_code hit = HitTest(e->position().toPoint());
    update(0, 0, width(), images_->caption[1].height);
    if (hit != pressed)
        return; // released elsewhere: nothing
    if (pressed == HTMINBUTTON) {
        set_hot_button(HTNOWHERE);
        OnSysCommand(sys_command::minimise);
    } else {
        OnSysCommand(sys_command::close);
    }
}

void CxDialog::OnSysCommand(sys_command cmd)
{
    switch (cmd) {
    case sys_command::minimise:
        showMinimized();
        return;
    case sys_command::restore:
        showNormal();
        return;
    case sys_command::close:
        close();
        return;
    }
}

void CxDialog::leaveEvent(QEvent* e)
{
    // A held button or a drag goes on outside the window, so leaving resets nothing until it ends.
    if (skin_ && pressed_button_ == HTNOWHERE && !dragging_) {
        set_hot_button(HTNOWHERE);
        apply(bar_.leave());
    }
    ui_dialog::leaveEvent(e);
}

// The window follows the pointer from where the drag began.
void CxDialog::drag_to(QPoint global)
{
    // Worked out from the start of the drag, not from the last position, so snapping never adds
    // up: a pointer gone from (500, 300) to (520, 310) proposes the starting position plus (20,
    // 10). Only the top left corner of what OnMoving leaves is used.
    QRect dragged(drag_origin_ + (global - drag_from_), size());
    OnMoving(dragged);
    move(dragged.topLeft());
}

void CxDialog::OnMoving(QRect& dragged)
{
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
        return;
    QScreen* screen = ui_nearest_screen(dragged);
    if (!screen)
        return;
    ui_rect to = to_ui_rect(dragged);
    layout_snap(to, to_ui_rect(geometry()), to_ui_rect(screen->availableGeometry()));
    dragged.moveTo(to.left, to.top);
}

void CxDialog::changeEvent(QEvent* e)
{
    ui_dialog::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !skin_)
        return;
    // Keys go to the focus widget rather than to the window, so the filter sits on the
    // application, and only while this window is active. filtering_keys_ records whether it is
    // installed, for eventFilter and the destructor.
    if (isActiveWindow()) {
        if (!filtering_keys_)
            qApp->installEventFilter(this);
        filtering_keys_ = true;
    } else {
        if (filtering_keys_)
            qApp->removeEventFilter(this);
        filtering_keys_ = false;
        apply(bar_.deactivate());
    }
    update(0, 0, width(), strip_height());
}

void CxDialog::contextMenuEvent(QContextMenuEvent* e)
{
    // No window menu on the caption or anywhere else.
    e->accept();
}

void CxDialog::OnCommand(uint32_t) {}

// TrackMenuPopup calls this before it measures the popup, so items changed here still count in its
// placement.
void CxDialog::OnInitMenuPopup(QMenu*, int, bool) {}
