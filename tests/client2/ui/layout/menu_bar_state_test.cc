/*
 * Plays scripted key, pointer and popup events into a menu bar's state and compares where it ends
 * up. The state does not open or close popups itself: it returns effects, which bar_twin carries
 * out, reporting back when a popup starts or ends. Switching items takes two stages, as the open
 * popup has to end before the posted request opens the next. Separate tests cover the effects of
 * such a switch, an empty bar, mnemonic lookup and the popup's horizontal position.
 */
#include "client2/ui/layout/menu_bar_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The window around the state, as the skinned dialog carries the effects
// out: a popup that is open or not, opened at once or after the open one
// has ended (the queued re-open runs after each step).
struct bar_twin {
    menu_bar_state s;
    bool shown = false;
    bool posted = false;
    // Overwritten by each apply(), so it tells whether the latest applied event was consumed, not
    // whether an earlier one was.
    bool consumed = false;
    std::vector<int> opened; // the items whose popups opened, in order

    explicit bar_twin(std::vector<std::string> items) { s.set_items(std::move(items)); }

    // The cancel has to come before the open: the other way round, it would close the popup that
    // had just been opened.
    void apply(const menu_bar_state::effects& e)
    {
        consumed = e.consumed;
        if (e.cancel_popup && shown)
            end_popup();
        if (e.open_now)
            open();
        // Accumulated rather than assigned, so a later event without a request does not drop one
        // that is still waiting.
        posted = posted || e.open_posted;
    }
    void open()
    {
        // The state may refuse the start; then nothing is shown or recorded. On success its
        // selection names the item that opened.
        if (s.popup_started()) {
            shown = true;
            opened.push_back(s.selection());
        }
    }
    void end_popup()
    {
        shown = false;
        s.popup_ended();
    }
    // Waits while a popup is shown. For a click on 0 and a hover over 2, apply() ends popup 0 and
    // sets posted, then this opens popup 2, giving opened = {0, 2}.
    void run_posted()
    {
        if (posted && !shown) {
            posted = false;
            open();
        }
    }
};

enum op { sys_down, sys_up, key, hover, leave, click, popup_key, popup_sub_key, popup_choose, bar_press, deactivate };

struct step {
    op what;
    // A key code or an item index, depending on the step; steps such as leave and deactivate
    // ignore it.
    uint32_t arg = 0;
};

// The twin keeps its state between calls, so a test can play some steps, check, and continue with
// more.
void run(bar_twin& t, const std::vector<step>& steps)
{
    for (const step& st : steps) {
        switch (st.what) {
        case sys_down:
            t.apply(t.s.sys_key_down(st.arg));
            break;
        case sys_up:
            t.apply(t.s.sys_key_up(st.arg));
            break;
        case key:
            t.apply(t.s.key_down(st.arg));
            break;
        case hover: {
            // An item's middle; arg -1 (as unsigned) is a point off the bar.
            int item = static_cast<int>(st.arg);
            // Items are taken as 50 wide: item 2 gives x = 125 at y = 55, while -1 gives x = -25
            // at y = 200.
            t.apply(t.s.hover(item >= 0, item, item * 50 + 25, item >= 0 ? 55 : 200));
            break;
        }
        case leave:
            t.apply(t.s.leave());
            break;
        case click:
            t.apply(t.s.click(static_cast<int>(st.arg)));
            break;
        case popup_key:
        case popup_sub_key: {
            // The top bit is this test's own mark for "the highlighted entry has a submenu". It is
            // masked off below, so the state receives the plain key code.
            bool has_submenu = st.arg == (BAR_KEY_RIGHT | 0x80000000u);
            uint32_t k = st.arg & ~0x80000000u;
            // The state must see Escape before the popup ends, because what popup_ended() leaves
            // behind depends on it: after a keyboard opening the item stays hot, whereas choosing
            // an entry idles the bar.
            t.apply(t.s.popup_key(k, st.what == popup_key, has_submenu));
            // Escape closes the popup (or its submenu) itself.
            if (k == BAR_KEY_ESCAPE && st.what == popup_key && t.shown)
                t.end_popup();
            break;
        }
        // No effects are applied here, so consumed keeps its value from the step before.
        case popup_choose:
            if (t.shown)
                t.end_popup();
            break;
        case bar_press:
            // A press on the bar item under the pointer: the popup notes it,
            // closes, and the press reaches the window.
            t.s.popup_bar_press();
            if (t.shown)
                t.end_popup();
            // This click selects the item but must not open it, since the press has just closed a
            // popup: pressing item 3 while popup 0 is open leaves 3 hot and opened at {0}.
            t.apply(t.s.click(static_cast<int>(st.arg)));
            break;
        case deactivate:
            t.apply(t.s.deactivate());
            break;
        }
        // Run after each step, so a posted popup is already open when the next step arrives.
        t.run_posted();
    }
}

const std::vector<std::string> four = {"&File", "&Edit", "&View", "&Help"};

TEST(menu_bar_state, key_and_pointer_sequences)
{
    constexpr uint32_t A = BAR_KEY_ALT, F10 = BAR_KEY_F10, L = BAR_KEY_LEFT, R = BAR_KEY_RIGHT,
                       ESC = BAR_KEY_ESCAPE, ENTER = BAR_KEY_ENTER, NONE = uint32_t(-1),
                       R_ON_SUBMENU = BAR_KEY_RIGHT | 0x80000000u;
    struct row {
        const char* name;
        std::vector<step> steps;
        int selection;
        // Goes on with the Alt press itself, before an item is selected: Alt+Space ends in
        // keyboard mode with selection -1, and it is the release of Alt that picks item 0.
        bool keyboard;
        bool shown;
        std::vector<int> opened;
        bool last_consumed;
    } rows[] = {
        {"Alt pressed and released selects the first item", {{sys_down, A}, {sys_up, A}}, 0, true, false, {}, true},
        {"Alt again returns to idle", {{sys_down, A}, {sys_up, A}, {sys_down, A}, {sys_up, A}}, -1, false, false, {},
         true},
        {"held Alt repeats change nothing", {{sys_down, A}, {sys_down, A}, {sys_down, A}, {sys_up, A}}, 0, true,
         false, {}, true},
        {"Alt+Space is swallowed", {{sys_down, A}, {sys_down, ' '}}, -1, true, false, {}, true},
        {"Shift with Alt goes on", {{sys_down, A}, {sys_down, BAR_KEY_SHIFT}}, -1, true, false, {}, false},
        {"F10 then Left wraps to the last item", {{sys_down, F10}, {sys_up, F10}, {key, L}}, 3, true, false, {},
         true},
        {"Right on the last wraps to the first", {{sys_down, F10}, {sys_up, F10}, {key, L}, {key, R}}, 0, true, false,
         {}, true},
        {"Enter opens the selected item", {{sys_down, F10}, {sys_up, F10}, {key, L}, {key, ENTER}}, 3, true, true, {3},
         true},
        {"deactivation closes the popup and idles the bar",
         {{sys_down, F10}, {sys_up, F10}, {key, L}, {key, ENTER}, {deactivate}}, -1, false, false, {3}, false},
        {"Escape in keyboard mode idles the bar", {{sys_down, F10}, {sys_up, F10}, {key, ESC}}, -1, false, false, {},
         true},
        {"a mnemonic in keyboard mode opens its item", {{sys_down, A}, {sys_up, A}, {key, 'V'}}, 2, true, true, {2},
         true},
        {"an unknown letter in keyboard mode goes on", {{sys_down, A}, {sys_up, A}, {key, 'Q'}}, 0, true, false, {},
         false},
        {"keys outside keyboard mode go on", {{key, L}}, -1, false, false, {}, false},
        {"Alt+E opens Edit and the key goes on", {{sys_down, A}, {sys_down, 'E'}}, 1, true, true, {1}, false},
        {"choosing an item idles the bar", {{sys_down, A}, {sys_down, 'E'}, {popup_choose}}, -1, false, false, {1},
         false},
        {"a click opens, hovering the third switches", {{click, 0}, {hover, 2}}, 2, false, true, {0, 2}, false},
        {"Escape in a popup opened with the mouse idles the bar", {{click, 0}, {hover, 2}, {popup_key, ESC}}, -1,
         false, false, {0, 2}, false},
        {"Escape in a popup opened from the keyboard keeps its item hot",
         {{sys_down, F10}, {sys_up, F10}, {key, ENTER}, {popup_key, ESC}}, 0, true, false, {0}, false},
        {"a second Escape idles the bar", {{sys_down, F10}, {sys_up, F10}, {key, ENTER}, {popup_key, ESC}, {key, ESC}},
         -1, false, false, {0}, true},
        {"one click opens another item after Escape",
         {{sys_down, F10}, {sys_up, F10}, {key, ENTER}, {popup_key, ESC}, {click, 2}}, 2, false, true, {0, 2}, false},
        {"one click opens the item hot in keyboard mode", {{sys_down, A}, {sys_up, A}, {click, 0}}, 0, false, true,
         {0}, false},
        {"Escape in a submenu leaves the bar", {{click, 1}, {popup_sub_key, ESC}}, 1, false, true, {1}, false},
        {"Left in the popup wraps to the last", {{click, 0}, {popup_key, L}}, 3, false, true, {0, 3}, true},
        {"Right in a submenu moves on", {{click, 3}, {popup_sub_key, R}}, 0, false, true, {3, 0}, true},
        {"Right on an item with a submenu stays", {{click, 1}, {popup_key, R_ON_SUBMENU}}, 1, false, true, {1},
         false},
        {"Left in a submenu stays", {{click, 1}, {popup_sub_key, L}}, 1, false, true, {1}, false},
        {"the pointer off the bar keeps an open popup", {{click, 1}, {hover, NONE}}, 1, false, true, {1}, false},
        {"hover highlights without opening", {{hover, 1}}, 1, false, false, {}, false},
        {"leaving removes the highlight", {{hover, 1}, {leave}}, -1, false, false, {}, false},
        {"in keyboard mode the pointer off the items changes nothing",
         {{sys_down, A}, {sys_up, A}, {hover, 2}, {hover, NONE}}, 2, true, false, {}, false},
        {"a press on the open item closes it and keeps it hot", {{click, 0}, {bar_press, 0}}, 0, false, false, {0},
         false},
        {"a press on another item closes the popup", {{click, 0}, {bar_press, 3}}, 3, false, false, {0}, false},
        {"a click on no item does nothing", {{click, NONE}}, -1, false, false, {}, false},
        {"a click off the items leaves keyboard mode", {{sys_down, A}, {sys_up, A}, {click, NONE}}, -1, false, false,
         {}, false},
    };
    for (const row& r : rows) {
        // A new twin for each row, so no selection or pending request carries over.
        bar_twin t(four);
        run(t, r.steps);
        EXPECT_EQ(t.s.selection(), r.selection) << r.name;
        EXPECT_EQ(t.s.keyboard_mode(), r.keyboard) << r.name;
        EXPECT_EQ(t.shown, r.shown) << r.name;
        // The state's own view must agree with the twin's; a difference would mean that a start or
        // end was not tracked.
        EXPECT_EQ(t.s.popup_open(), r.shown) << r.name;
        EXPECT_EQ(t.opened, r.opened) << r.name;
        EXPECT_EQ(t.consumed, r.last_consumed) << r.name;
        // A request still pending here would mean a popup was asked for but never got its turn.
        EXPECT_FALSE(t.posted) << r.name;
    }
}

TEST(menu_bar_state, a_switch_asks_for_the_next_popup_only_after_the_open_one_ended)
{
    bar_twin t(four);
    run(t, {{click, 0}});
    // Called on the state directly, not through apply(), so the requests can be inspected before
    // anything is carried out.
    menu_bar_state::effects e = t.s.hover(true, 1, 75, 55);
    EXPECT_TRUE(e.cancel_popup);
    EXPECT_TRUE(e.open_posted);
    EXPECT_FALSE(e.open_now);
    // The open popup ends with the bar kept as it is.
    e = t.s.popup_ended();
    EXPECT_FALSE(e.redraw);
    EXPECT_EQ(t.s.selection(), 1);
    // Between the two popups the state still counts as open, although none is on screen; this
    // keeps the bar from going idle before the posted open arrives.
    EXPECT_TRUE(t.s.popup_open());
}

TEST(menu_bar_state, a_bar_without_items_takes_no_key)
{
    // A window without a bar must keep Alt, the arrows and Escape.
    bar_twin t({});
    run(t, {{sys_down, BAR_KEY_ALT}});
    EXPECT_FALSE(t.consumed);
    run(t, {{sys_up, BAR_KEY_ALT}, {key, BAR_KEY_LEFT}, {key, BAR_KEY_ESCAPE}});
    // Reflects the Escape, the last event applied.
    EXPECT_FALSE(t.consumed);
    EXPECT_FALSE(t.s.keyboard_mode());
    EXPECT_EQ(t.s.selection(), -1);

    // Items that go away take the selection with them.
    bar_twin u(four);
    run(u, {{hover, 3}});
    u.s.set_items({"&One"});
    // Index 3 would lie past the end of the new one-item list, so the selection has to be dropped.
    EXPECT_EQ(u.s.selection(), -1);
}

TEST(menu_bar_state, mnemonics)
{
    // In "&&&x" the first two characters make a literal ampersand and the third marks x. "tail&"
    // marks nothing, so key 0 must not match the end of its text.
    const std::vector<std::string> texts = {"&File", "E&dit", "a&&b", "&&&x", "Caf&\xC3\xA9", "tail&", "&Save", "&Send"};
    struct row {
        // A character code, not a UTF-8 byte: 0xE9 and its capital 0xC9 both find the item whose
        // marked letter is stored as the bytes C3 A9.
        uint32_t key;
        int want;
    } rows[] = {
        {'F', 0},  {'f', 0},  {'D', 1},    {'E', -1},   {'B', -1}, // "&&" is a literal ampersand
        {'X', 3},  {0xC9, 4}, {0xE9, 4},   {'&', -1},   {'S', 6},  // the first of two wins
        {'T', -1}, {0, -1},   {BAR_KEY_LEFT, -1},
    };
    for (const row& r : rows)
        EXPECT_EQ(menu_item_from_mnemonic(texts, r.key), r.want) << r.key;
    EXPECT_EQ(menu_item_from_mnemonic({}, 'F'), -1);
}

TEST(menu_bar_state, popup_x_stays_inside_the_work_area)
{
    const ui_rect area{0, 0, 1280, 800};
    EXPECT_EQ(menu_bar_popup_x(100, 200, area), 100);
    // The popup is held one pixel short of the right edge: 1280 - 200 - 1 = 1079.
    EXPECT_EQ(menu_bar_popup_x(1200, 200, area), 1079);
    EXPECT_EQ(menu_bar_popup_x(1079, 200, area), 1079);
    EXPECT_EQ(menu_bar_popup_x(-5, 200, area), 0);
    const ui_rect second{1280, 0, 2560, 800};
    // The left limit is the work area's own left edge, not 0, so on a second monitor starting at
    // 1280 an x of 1200 moves up to 1280.
    EXPECT_EQ(menu_bar_popup_x(1200, 200, second), 1280);
}

} // namespace
