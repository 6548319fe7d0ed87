#pragma once

// The state of a skinned window's menu bar and how it answers the keyboard
// and the mouse: which item is highlighted, whether the bar was entered
// with Alt or F10 (keyboard mode, mnemonic underlines shown), whether the
// selected item's popup is open, and what the window must do next (close
// the open popup, open one at once or once the open one has ended, redraw
// the bar, swallow the key). The window feeds it from its event filters and
// carries out the effects; the popups themselves are the window's. Plain
// state, one per window, GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "client2/ui/layout/work_area.h"

// Keys as the bar reads them: a character is its Unicode code point (a
// letter in upper case, as the window system's key codes have it); the keys
// with a meaning of their own lie above the Unicode range.
enum bar_key : uint32_t {
    BAR_KEY_ALT = 0x01000001,
    BAR_KEY_F10,
    BAR_KEY_SHIFT,
    BAR_KEY_LEFT,
    BAR_KEY_RIGHT,
    BAR_KEY_UP,
    BAR_KEY_DOWN,
    BAR_KEY_ENTER,
    BAR_KEY_ESCAPE,
    BAR_KEY_OTHER, // any other key that is no character
};

// The first item whose text has a mnemonic ("&" before a character, "&&"
// being a literal ampersand) equal to `key`, compared in upper case; -1
// when none has.
int menu_item_from_mnemonic(const std::vector<std::string>& texts, uint32_t key);

// The left edge of a bar item's popup `width` pixels wide: the item's left
// edge, kept inside the work area (`area`, right edge exclusive) with one
// pixel to spare on the right.
int32_t menu_bar_popup_x(int32_t item_left, int32_t width, const ui_rect& area);

class menu_bar_state {
public:
    // What the window must do after an input, in this order: close the open
    // popup, redraw the bar, open the selected item's popup at once, or ask
    // for it to open once the open popup has ended (never nested).
    struct effects {
        bool consumed = false;
        bool cancel_popup = false;
        bool redraw = false;
        bool open_now = false;
        bool open_posted = false;
    };

    // The bar's items by their texts; a selection beyond them is dropped.
    void set_items(std::vector<std::string> texts);
    int item_count() const { return static_cast<int>(texts_.size()); }

    int selection() const { return selection_; }
    bool keyboard_mode() const { return keyboard_mode_; }
    bool popup_open() const { return popup_open_; }
    bool keep_state() const { return keep_state_; }

    // Key presses and releases while no popup is open and the window is
    // active: with Alt held, or Alt and F10 themselves, a system key; any
    // other press a plain key. A bar without items takes no key.
    effects sys_key_down(uint32_t key);
    effects sys_key_up(uint32_t key);
    effects key_down(uint32_t key);

    // The pointer at window point (x, y): over the bar (`over_bar`) and
    // over item `item` (-1: none). Moves onto another item switch an open
    // popup; without one, and outside keyboard mode, the highlight follows
    // the pointer and leaves with it.
    effects hover(bool over_bar, int item, int32_t x, int32_t y);
    // The pointer left the window's top strip.
    effects leave();
    // A press of the left button outside the client area, over `item`:
    // opens the item's popup, or closes the open one.
    effects click(int item);
    // Highlights `index` (-1: nothing); with `open`, opens its popup.
    effects select(int index, bool open);

    // The selected item's popup is about to be shown: false when no item is
    // selected (nothing shows).
    bool popup_started();
    // The popup ended: the bar returns to idle unless a switch, an Escape in
    // keyboard mode or a press on the bar asked to keep it.
    effects popup_ended();
    // A key pressed in the open popup: `top_level` when the popup itself
    // (not one of its submenus) has the key, `item_has_submenu` when its
    // highlighted item opens a submenu.
    effects popup_key(uint32_t key, bool top_level, bool item_has_submenu);
    // The left button pressed on the bar while the popup is open.
    void popup_bar_press() { keep_state_ = true; }

    // The window lost activation.
    effects deactivate();

private:
    int next(int from, int step) const;
    effects idle();

    std::vector<std::string> texts_;
    int selection_ = -1;
    bool keyboard_mode_ = false;
    bool popup_open_ = false;
    bool keep_state_ = false;
    uint32_t last_sys_key_ = 0;
    bool hovered_ = false;
    int32_t hover_x_ = 0;
    int32_t hover_y_ = 0;
};
