#include "client2/ui/layout/menu_bar_state.h"

#include <climits>

namespace {

// One UTF-8 character at `p` as its code point; `p` moves past it. Bytes
// that do not form a character stand for themselves.
uint32_t next_code_point(const std::string& s, size_t& p)
{
    auto c = static_cast<unsigned char>(s[p++]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
    for (int i = 0; i < more; ++i) {
        if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80)
            return c;
        cp = cp << 6 | (static_cast<unsigned char>(s[p++]) & 0x3F);
    }
    return cp;
}

// Upper case as the key codes have it: ASCII and Latin-1 letters (the
// lower-case y with diaeresis has no upper case there); anything else as
// it is.
uint32_t key_upper(uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    return c;
}

constexpr int32_t no_point = INT32_MIN;

} // namespace

int menu_item_from_mnemonic(const std::vector<std::string>& texts, uint32_t key)
{
    key = key_upper(key);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        size_t p = t.find('&');
        while (p != std::string::npos && p + 1 < t.size()) {
            if (t[p + 1] == '&') {
                p = t.find('&', p + 2);
                continue;
            }
            size_t at = p + 1;
            if (key_upper(next_code_point(t, at)) == key)
                return static_cast<int>(i);
            break;
        }
    }
    return -1;
}

int32_t menu_bar_popup_x(int32_t item_left, int32_t width, const ui_rect& area)
{
    int32_t x = item_left;
    if (x < area.left)
        x = area.left;
    if (x > area.right - width - 1)
        x = area.right - width - 1;
    return x;
}

void menu_bar_state::set_items(std::vector<std::string> texts)
{
    texts_ = std::move(texts);
    if (selection_ >= item_count())
        selection_ = -1;
}

int menu_bar_state::next(int from, int step) const
{
    int n = item_count();
    return ((from + step) % n + n) % n;
}

menu_bar_state::effects menu_bar_state::idle()
{
    effects e;
    selection_ = -1;
    popup_open_ = false;
    keyboard_mode_ = false;
    e.redraw = true;
    return e;
}

menu_bar_state::effects menu_bar_state::select(int index, bool open)
{
    effects e;
    if (index >= item_count())
        index = -1;
    int old = selection_;
    selection_ = index;
    if (old >= 0) {
        e.redraw = true;
        e.cancel_popup = popup_open_;
    }
    if (index >= 0) {
        if (popup_open_) {
            // The open popup's loop must end before the next one starts.
            keep_state_ = true;
            e.open_posted = true;
        } else if (open) {
            e.open_now = true;
        } else {
            e.redraw = true;
        }
    }
    return e;
}

menu_bar_state::effects menu_bar_state::sys_key_down(uint32_t key)
{
    effects e;
    if (texts_.empty())
        return e;
    if (key == last_sys_key_ || key == ' ') {
        e.consumed = true;
        return e;
    }
    if (key == BAR_KEY_ALT || key == BAR_KEY_F10) {
        if (keyboard_mode_) {
            keyboard_mode_ = false;
            selection_ = -1;
            popup_open_ = false;
        } else {
            keyboard_mode_ = true;
        }
        last_sys_key_ = key;
        e.redraw = true;
        e.consumed = true;
        return e;
    }
    if (key == BAR_KEY_SHIFT)
        return e;
    int item = menu_item_from_mnemonic(texts_, key);
    if (item < 0)
        return e;
    e = select(item, true);
    e.consumed = false; // the key goes on to the window, as an Alt combination does
    return e;
}

menu_bar_state::effects menu_bar_state::sys_key_up(uint32_t key)
{
    effects e;
    if (texts_.empty())
        return e;
    last_sys_key_ = 0;
    if (key != BAR_KEY_ALT && key != BAR_KEY_F10)
        return e;
    if (keyboard_mode_)
        e = select(0, false);
    e.consumed = true;
    return e;
}

menu_bar_state::effects menu_bar_state::key_down(uint32_t key)
{
    effects e;
    if (texts_.empty() || popup_open_ || !keyboard_mode_)
        return e;
    switch (key) {
    case BAR_KEY_LEFT:
    case BAR_KEY_RIGHT:
        if (selection_ >= 0)
            e = select(next(selection_, key == BAR_KEY_LEFT ? -1 : 1), false);
        break;
    case BAR_KEY_DOWN:
    case BAR_KEY_UP:
    case BAR_KEY_ENTER:
        e.open_now = selection_ >= 0;
        break;
    case BAR_KEY_ESCAPE:
        e = idle();
        break;
    default: {
        int item = menu_item_from_mnemonic(texts_, key);
        if (item < 0)
            return e;
        e = select(item, true);
        break;
    }
    }
    e.consumed = true;
    return e;
}

menu_bar_state::effects menu_bar_state::hover(bool over_bar, int item, int32_t x, int32_t y)
{
    effects e;
    if ((selection_ < 0 && !over_bar) || (hovered_ && x == hover_x_ && y == hover_y_))
        return e;
    hovered_ = true;
    hover_x_ = x;
    hover_y_ = y;
    if (item == selection_)
        return e;
    if ((popup_open_ || keyboard_mode_) && item < 0)
        return e;
    return select(item, false);
}

menu_bar_state::effects menu_bar_state::leave()
{
    return hover(false, -1, no_point, no_point);
}

menu_bar_state::effects menu_bar_state::click(int item)
{
    effects e;
    if (item >= item_count())
        item = -1;
    if (!popup_open_) {
        // One click opens an item's popup, in keyboard mode too (which the
        // click ends); a click beside the items only ends keyboard mode.
        if (item < 0) {
            if (keyboard_mode_)
                e = idle();
            return e;
        }
        keyboard_mode_ = false;
        popup_open_ = true;
        selection_ = item;
        e.redraw = true;
        e.open_now = true;
        return e;
    }
    // The press that closed the open popup: the item under it stays hot.
    selection_ = item;
    popup_open_ = false;
    keyboard_mode_ = false;
    e.redraw = true;
    return e;
}

bool menu_bar_state::popup_started()
{
    if (selection_ < 0 || selection_ >= item_count())
        return false;
    popup_open_ = true;
    last_sys_key_ = 0;
    keep_state_ = false;
    return true;
}

menu_bar_state::effects menu_bar_state::popup_ended()
{
    if (keep_state_) {
        keep_state_ = false;
        return {};
    }
    return idle();
}

menu_bar_state::effects menu_bar_state::popup_key(uint32_t key, bool top_level, bool item_has_submenu)
{
    effects e;
    if (selection_ < 0)
        return e;
    if (key == BAR_KEY_ESCAPE && top_level) {
        // The popup closes itself and the bar goes back to what it was
        // before the popup opened: a popup opened from the keyboard leaves
        // the bar active with its item hot, one opened with the mouse
        // leaves it idle (its end, without keep state, idles the bar).
        if (keyboard_mode_) {
            keep_state_ = true;
            popup_open_ = false;
            last_sys_key_ = 0;
            e.redraw = true;
        }
    } else if (key == BAR_KEY_LEFT && top_level) {
        e = select(next(selection_, -1), false);
        e.consumed = true;
    } else if (key == BAR_KEY_RIGHT && !item_has_submenu) {
        e = select(next(selection_, 1), false);
        e.consumed = true;
    }
    return e;
}

menu_bar_state::effects menu_bar_state::deactivate()
{
    effects e;
    bool was_open = popup_open_;
    e = idle();
    keep_state_ = false;
    e.cancel_popup = was_open;
    return e;
}
