#pragma once

// The base of the program's skinned windows. Once SetSkin is called the
// window is frameless and paints its own top strip: the caption band with a
// minimise and a close button, and below it, when its menu has items, the
// menu bar (42 pixels, 69 with the bar, above the client area). Its edges
// resize it through the window manager, its caption drags it (held to the
// work area's edges), its shape has the skin's rounded corners, and its bar
// runs its popups with the mouse and the keyboard (Alt, F10, mnemonics,
// arrows, Escape), one popup at a time. A derived window that never calls
// SetSkin keeps the window manager's frame and has no bar. GUI thread only.

#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "client2/ui/layout/frame_hit_test.h"
#include "client2/ui/layout/menu_bar_state.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CxMenu;
struct CxSkin;

// Commands of the caption and the window manager.
enum class sys_command { minimise, restore, close };

class CxDialog : public ui_dialog {
    Q_OBJECT
public:
    CxDialog(uint32_t template_id, QWidget* parent, ui_window_type type = ui_window_type::dialog);
    ~CxDialog() override;

    // Applies the skin: icon, frameless window, caption, buttons, bar, font
    // and shape. Call once, before the window shows.
    void SetSkin(const CxSkin* skin);
    const CxSkin* skin() const { return skin_; }

    // The menu shown in the bar (its actions' submenus are the popups), or
    // null. SetMenu takes the menu over and deletes the one it held.
    QMenu* GetMenu() const { return menu_; }
    bool SetMenu(QMenu* menu);

    // Measures the bar's items again (after the menu changed) and redraws it.
    void LayoutMenuBar();
    void RedrawMenuBar();

    // The bar item whose mnemonic is `key` (bar_key), or -1.
    int MenuItemFromMnemonic(uint32_t key) const;
    // The bar item at a window point, or -1.
    int MenuItemFromPoint(QPoint p) const;
    // Highlights a bar item (-1: none); with `open`, opens its popup.
    void SelectMenuItem(int index, bool open);
    // The pointer at a window point with hit-test `hit`.
    void TrackMenuHover(hit_code hit, QPoint p);
    // Opens the selected item's popup below it; returns at once.
    void TrackMenuPopup();

    // The hit-test of a window point.
    hit_code HitTest(QPoint p) const;

    // The top strip's height: the caption, and the bar when it has items.
    int strip_height() const;
    // The laid-out bar's width (its band's caps included) and height.
    int bar_width() const { return bar_width_; }
    int bar_height() const;
    // A bar item's rectangle in window coordinates (right and bottom
    // exclusive); empty for no item.
    QRect menu_item_rect(int index) const;
    // The bar's state and the popup that is shown (null: none).
    const menu_bar_state& menu_bar() const { return bar_; }
    QMenu* open_popup() const { return popup_; }

    // A command of the caption's buttons: minimise and close. The window's
    // own handling of them, so that a window that minimises or closes in a
    // way of its own does so from its caption as from anywhere else.
    virtual void OnSysCommand(sys_command cmd);

protected:
    // A command chosen in one of the bar's popups.
    virtual void OnCommand(uint32_t id);
    // A bar popup about to show: `index` is its bar item, `window_menu`
    // true for the bar's popups.
    virtual void OnInitMenuPopup(QMenu* popup, int index, bool window_menu);
    // Each position the caption drag proposes (the window's rectangle on
    // the screen), before the window goes there: held to the edges of the
    // work area of the screen it is on, unless Ctrl is held. A window with
    // a layout of its own may snap through it instead.
    virtual void OnMoving(QRect& dragged);

    // Paints the top strip; a derived window that paints calls it first.
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct images {
        CxAlphaBitmap caption[3];
        CxAlphaBitmap buttons;
        CxAlphaBitmap bar[3];
        CxAlphaBitmap hot[3];
        CxAlphaBitmap open[3];
    };

    frame_metrics metrics() const;
    void apply(const menu_bar_state::effects& e);
    void update_margins();
    void update_mask();
    void update_cursor(hit_code hit);
    void set_hot_button(hit_code hit);
    void draw_caption_button(QPainter& p, hit_code button) const;
    void draw_menu_bar(QPainter& p) const;
    void DrawMenuItem(QPainter& p, int index) const;
    bool key_event(QKeyEvent* e);
    bool popup_event(QMenu* menu, QEvent* e);
    void open_menu_posted();
    void popup_hidden();
    void popup_done();
    void drag_to(QPoint global);

    const CxSkin* skin_ = nullptr;
    std::unique_ptr<images> images_;
    QFont caption_font_;
    hit_code hot_button_ = HTNOWHERE;
    hit_code pressed_button_ = HTNOWHERE;

    QMenu* menu_ = nullptr;
    menu_bar_state bar_;
    std::vector<ui_rect> item_rects_;
    int bar_width_ = 0;
    bool filtering_keys_ = false;

    QPointer<QMenu> popup_;
    std::unique_ptr<CxMenu> popup_look_;
    std::vector<QPointer<QMenu>> popup_menus_; // the popup and its submenus, watched
    std::vector<QMetaObject::Connection> popup_connections_;
    bool open_when_hidden_ = false;

    bool dragging_ = false;
    QPoint drag_from_;   // the pointer where the drag began
    QPoint drag_origin_; // the window's position then
};
