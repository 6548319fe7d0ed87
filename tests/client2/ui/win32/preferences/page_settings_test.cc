// The Settings page in a sheet on the recording link, driven as the user
// drives it: rows clicked in the list, text typed into the editors, Set,
// Reset, Yes and No pressed, the dialogs it opens answered. The leave check
// is asked the way the Preferences window asks it (page_sheet).

#include "client2/ui/win32/preferences/page_settings.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QTreeWidget>

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_color.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_ids.h"
#include "client2/ui/preferences/cfg_item_text.h"
#include "client2/shared/ipc_types.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/win32/controls/cc_combo_box.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/preferences/page_settings_rows.h"
#include "../recording_launcher.h"
#include "../request_dialog_fixture.h"
#include "support/log_capture.h"

using namespace settings_ids;

namespace {

// The address dialog's Set and Reset (dialog_alias_address.h) have the same
// names outside the namespace: a file built in one unit with a test that
// includes it would find both.
using settings_ids::IDC_RESET;
using settings_ids::IDC_SET;

// Column 1 of a row carries this sign while the item's copy differs from the stored setting;
// otherwise the column is empty.
const QString mark = QString::fromUtf8("\u066D");

// Tests change f.cfg first, then call open(), then act through the helpers below. The second page
// is blank and exists so that pages.select(1) has somewhere to go, which makes the page's leave
// check run.
struct settings_page : request_dialog_fixture {
    ui_dialog sheet{9999, nullptr};
    std::unique_ptr<CDialogConfigSettings> page;
    std::unique_ptr<CDialogPage> other;
    page_sheet pages;
    int switched = 0;

    settings_page()
    {
        load_english();
        f.sta.ipv6_level = 3;
        f.cfg.conn_mask = 3; // "Use proxy" off
        f.cfg.folder = "/home/u/.config/tarnell-2";
    }
    ~settings_page() override
    {
        // The sheet holds plain pointers to both pages, so it is emptied before they are deleted.
        pages.destroy();
        lng_parse("");
    }

    // The page's items take their values from f.cfg when it is built, so a setting changed after
    // this call would not reach the rows. No wait for the window is needed: isVisible() is true as
    // soon as show() has run.
    void open()
    {
        page = std::make_unique<CDialogConfigSettings>(f.u, [this] { switched++; }, f.cfg, f.sta, "/opt/tarnell",
                                                       &sheet);
        other = std::make_unique<CDialogPage>(238, &sheet);
        pages.add(page.get(), QRect(0, 0, 540, 440));
        pages.add(other.get(), QRect(0, 0, 540, 440));
        pages.show(0);
        sheet.resize(560, 460);
        sheet.show();
    }

    // The first item of the tree that passes `match`, as T.
    template <class T, class F>
    T* find(F match)
    {
        // The cast filters by item class before `match` runs, so `match` may use T's own methods.
        // The result is null when nothing fits, which is why tests assert it before use.
        for (const auto& g : page->tree().groups)
            for (const auto& it : g->children)
                if (auto* t = dynamic_cast<T*>(it.get()); t && match(t))
                    return t;
        return nullptr;
    }
    template <class T, class Field>
    T* bound_to(Field* field)
    {
        return find<T>([field](T* t) { return t->field() == field; });
    }
    cfg_item_edit* edit_bound_to(const void* field)
    {
        // An edit item can be bound to fields of several types, held as a variant of pointers.
        // Comparing plain addresses lets one helper serve them all.
        return find<cfg_item_edit>([field](cfg_item_edit* e) {
            return std::visit([field](auto* p) { return static_cast<const void*>(p) == field; }, e->field());
        });
    }
    cfg_item_addr_str* proxy_address()
    {
        // An address item has separate host and port fields, so it is recognised by its host.
        return find<cfg_item_addr_str>([this](auto* a) { return a->host_field() == &f.cfg.pxy_addr; });
    }

    // The list is flat: groups and their items are all top-level rows, and row_index counts both.
    // The look of a tree comes from spaces in front of the label.
    QTreeWidgetItem* row(const cfg_item* item) const { return page->list()->topLevelItem(item->row_index); }
    // A click on the item's row.
    void click(const cfg_item* item)
    {
        QTreeWidget* view = page->list();
        // A row scrolled out of view has its rectangle outside the viewport, and the click would
        // miss it.
        view->scrollToItem(row(item));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(row(item)).center());
        ASSERT_EQ(page->current(), item);
    }
    // Unlike click(), this does not check the current item. The double-click may open a modal
    // dialog, which has been answered and closed by the time this returns.
    void double_click(const cfg_item* item)
    {
        QTreeWidget* view = page->list();
        view->scrollToItem(row(item));
        const QPoint at = view->visualItemRect(row(item)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    void press(uint32_t id) { QTest::mouseClick(page->item<QAbstractButton>(id), Qt::LeftButton); }
    // The text goes in as key presses, so the box handles it as typing. It stays in the editor
    // until Set is pressed or a leave check takes it over.
    void type_into(uint32_t id, const char* text)
    {
        auto* box = page->item<QLineEdit>(id);
        box->clear();
        QTest::keyClicks(box, QString::fromUtf8(text));
    }
    void choose(uint32_t combo_id, int index)
    {
        auto* combo = page->item<QComboBox>(combo_id);
        combo->setCurrentIndex(index);
        // QComboBox emits activated() for a choice made by the user but not for setCurrentIndex(),
        // so the signal is sent by hand.
        emit combo->activated(index);
    }
    // Qt reports a widget as visible only if its parents are too, so this means something only
    // after open(), with the Settings page in front.
    bool shown(uint32_t id) const { return page->GetDlgItem(id)->isVisible(); }
    bool enabled(uint32_t id) const { return page->GetDlgItem(id)->isEnabled(); }
    std::string text(uint32_t id) const { return page->item<QLineEdit>(id)->text().toStdString(); }
    shown_balloon balloon() const
    {
        return {page->balloon().shown_id(), page->balloon().shown_text().toStdString()};
    }

    // Answers the next modal dialog of type T once it shows.
    template <class T>
    static void answer_next(std::function<void(T&)> script)
    {
        // Call this before the action that opens the dialog. That action blocks in the dialog's
        // own event loop, and the timer fires inside it. The script is copied into the timer
        // because this function has returned by then; locals the script refers to must outlive the
        // dialog.
        QTimer::singleShot(0, [script] {
            auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no dialog";
                // A modal dialog of another type is closed here, or its event loop would keep the
                // test waiting for ever.
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            script(*d);
        });
    }
};

TEST_F(settings_page, use_proxy_with_an_empty_address_selects_the_address_row_and_the_window_stays)
{
    open();
    auto* proxy = bound_to<cfg_item_mask>(&f.cfg.conn_mask);
    cfg_item_addr_str* address = proxy_address();
    ASSERT_TRUE(proxy && address);
    // The address is required here with automatic detection off, so the test first makes sure of
    // that.
    ASSERT_FALSE(f.cfg.pxy_auto);
    click(proxy);
    press(IDC_ENABLE);
    EXPECT_EQ(row(proxy)->text(1), mark);

    // The window's OK asks the shown page first.
    EXPECT_FALSE(pages.can_confirm());
    // The refused check itself moved the selection from the proxy row to the row that needs
    // attention.
    EXPECT_EQ(page->current(), address);
    EXPECT_EQ(page->list()->currentItem(), row(address));
    EXPECT_TRUE(shown(IDC_ADDR));
    EXPECT_EQ(balloon(), shown_balloon(IDC_ADDR, "Please enter a valid address."));
    // Nor can another page be shown; nothing was stored.
    EXPECT_FALSE(pages.select(1));
    EXPECT_EQ(pages.current(), 0);
    EXPECT_EQ(f.cfg.conn_mask, 3u);

    // Set is not pressed here. The check runs it for the open editor, so the typed host and port
    // reach the copies before the address is judged.
    type_into(IDC_ADDR, "127.0.0.1");
    type_into(IDC_PORT, "8888");
    EXPECT_TRUE(pages.can_confirm());
    EXPECT_EQ(address->host_copy, "127.0.0.1");
    EXPECT_EQ(address->port_copy, 8888);
    EXPECT_EQ(row(address)->text(2).toStdString(), "127.0.0.1:8888");
}

TEST_F(settings_page, a_colour_outside_the_sixteen_takes_a_seventeenth_entry_and_reset_restores_it)
{
    f.cfg.colors.msg_back = 0x123456;
    f.cfg.colors.msg_fore = 0x0000FF;
    open();
    auto* odd = bound_to<cfg_item_color>(&f.cfg.colors.msg_back);
    auto* red = bound_to<cfg_item_color>(&f.cfg.colors.msg_fore);
    ASSERT_TRUE(odd && red);
    auto* colors = page->colors();

    click(odd);
    EXPECT_TRUE(shown(IDC_COLORS) && shown(IDC_CUSTOM_COLOR) && shown(IDC_RESET));
    // The sixteen fixed colours hold indexes 0 to 15, so the extra entry is index 16.
    ASSERT_EQ(colors->count(), 17);
    EXPECT_EQ(colors->currentIndex(), 16);
    EXPECT_EQ(colors->item_colour(16), 0x123456u);
    // Reset is enabled only while the copy differs from the stored value, and nothing has changed
    // yet.
    EXPECT_FALSE(enabled(IDC_RESET));

    // Choosing a fixed colour changes the copy and leaves the list.
    choose(IDC_COLORS, 3);
    EXPECT_EQ(odd->copy, 0x008000u);
    EXPECT_EQ(row(odd)->text(1), mark);
    // The extra entry stays although a fixed colour is now chosen, so the stored colour can still
    // be picked from the list.
    EXPECT_EQ(colors->count(), 17);
    EXPECT_TRUE(enabled(IDC_RESET));

    press(IDC_RESET);
    EXPECT_EQ(odd->copy, 0x123456u);
    EXPECT_EQ(row(odd)->text(1), QString());
    EXPECT_FALSE(enabled(IDC_RESET));
    EXPECT_EQ(colors->currentIndex(), 16);

    // A fixed colour's row drops the seventeenth entry.
    click(red);
    // 0x0000FF is pure red, because red is the low byte, and it is one of the fixed colours, at
    // index 10.
    EXPECT_EQ(colors->count(), 16);
    EXPECT_EQ(colors->currentIndex(), 10);
    EXPECT_EQ(f.cfg.colors.msg_back, 0x123456u);
}

TEST_F(settings_page, groups_are_bold_items_indented_and_the_mark_column_keeps_its_width)
{
    open();
    QTreeWidget* view = page->list();
    QTreeWidgetItem* first = view->topLevelItem(0);
    // The first row is a group, and the row leads back to the group object it was made from.
    EXPECT_EQ(settings_row_item(first), page->tree().groups[0].get());
    EXPECT_TRUE(settings_row_delegate::look_of(view->model()->index(0, 2)).bold);
    // The mark column is fixed at 18 pixels, while the name column can be dragged by the user.
    EXPECT_EQ(view->header()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(view->columnWidth(1), 18);
    EXPECT_EQ(view->header()->sectionResizeMode(0), QHeaderView::Interactive);

    auto* presence = bound_to<cfg_item_bool>(&f.cfg.presence);
    auto* idle = edit_bound_to(&f.cfg.auto_away_sec);
    ASSERT_TRUE(presence && idle);
    // An item is indented by three spaces, and one that depends on another item by six: the idle
    // seconds hang on presence.
    EXPECT_EQ(row(presence)->text(0).toStdString(), "   " + presence->label);
    EXPECT_EQ(row(idle)->text(0).toStdString(), "      " + idle->label);
    EXPECT_EQ(row(idle)->text(2).toStdString(), idle->text());
    const auto look = [&](const cfg_item* item) {
        return settings_row_delegate::look_of(view->model()->index(item->row_index, 0));
    };
    EXPECT_FALSE(look(presence).bold || look(presence).muted);

    // Presence is off: the seconds are muted and their editor read-only;
    // ticking presence enables them at once.
    ASSERT_FALSE(f.cfg.presence);
    EXPECT_TRUE(look(idle).muted);
    click(idle);
    EXPECT_TRUE(page->item<QLineEdit>(settings_ids::IDC_EDIT)->isReadOnly());
    // A disabled item can still be selected and read, but its editor offers no way to change it.
    EXPECT_FALSE(enabled(IDC_SET));
    EXPECT_FALSE(enabled(IDC_RESET));
    click(presence);
    press(IDC_ENABLE);
    // The idle row follows the copy of presence. f.cfg.presence is still false at this point,
    // since nothing has been stored.
    EXPECT_FALSE(look(idle).muted);
    click(idle);
    EXPECT_FALSE(page->item<QLineEdit>(settings_ids::IDC_EDIT)->isReadOnly());
    EXPECT_TRUE(enabled(IDC_SET));
}

TEST_F(settings_page, another_kind_swaps_the_editors_and_text_typed_without_set_is_dropped)
{
    f.cfg.presence = true;
    open();
    auto* presence = bound_to<cfg_item_bool>(&f.cfg.presence);
    auto* hide = bound_to<cfg_item_bool>(&f.cfg.hide_offlines);
    auto* idle = edit_bound_to(&f.cfg.auto_away_sec);
    ASSERT_TRUE(presence && hide && idle);
    // No row is selected after opening, so the editor line is empty.
    EXPECT_FALSE(shown(IDC_VALUE) || shown(IDC_SET) || shown(IDC_RESET) || shown(settings_ids::IDC_EDIT));

    click(presence);
    EXPECT_TRUE(shown(IDC_ENABLE) && shown(IDC_DISABLE) && shown(IDC_VALUE) && shown(IDC_RESET));
    // A check row has no Set button because Yes and No change the copy at once.
    EXPECT_FALSE(shown(IDC_SET) || shown(settings_ids::IDC_EDIT));
    EXPECT_TRUE(page->item<QRadioButton>(IDC_ENABLE)->isChecked());
    click(hide); // same kind: the editor reloads
    EXPECT_TRUE(page->item<QRadioButton>(IDC_DISABLE)->isChecked());

    click(idle);
    EXPECT_FALSE(shown(IDC_ENABLE) || shown(IDC_DISABLE));
    EXPECT_TRUE(shown(settings_ids::IDC_EDIT) && shown(IDC_SET) && shown(IDC_RESET));
    EXPECT_EQ(text(settings_ids::IDC_EDIT), "300");
    type_into(settings_ids::IDC_EDIT, "900");
    // Moving to another row of the same page does not run Set, so 900 is lost and the box is
    // filled from the copy again. Leaving the page is different: there the typed text is taken
    // over or refused.
    click(presence);
    click(idle);
    EXPECT_EQ(text(settings_ids::IDC_EDIT), "300");
    EXPECT_EQ(idle->text(), row(idle)->text(2).toStdString());
    EXPECT_EQ(row(idle)->text(1), QString());

    // A group row shows no editor at all.
    click(page->tree().groups[0].get());
    EXPECT_FALSE(shown(settings_ids::IDC_EDIT) || shown(IDC_VALUE) || shown(IDC_SET) || shown(IDC_RESET));
}

TEST_F(settings_page, a_bad_number_shows_its_error_at_the_box_and_keeps_the_page)
{
    f.cfg.presence = true;
    open();
    auto* idle = edit_bound_to(&f.cfg.auto_away_sec);
    ASSERT_TRUE(idle);
    click(idle);
    // The whole text must be a number; the leading 12 is not accepted on its own.
    type_into(settings_ids::IDC_EDIT, "12x");
    press(IDC_SET);
    EXPECT_EQ(page->last_set_error(), IDS_FMT_E_NUMBER);
    EXPECT_EQ(balloon(), balloon_of(settings_ids::IDC_EDIT, IDS_FMT_E_NUMBER));
    // A refused Set leaves the copy as it was, so the row gets no mark.
    EXPECT_EQ(row(idle)->text(1), QString());
    // Leaving (another page, OK) runs Set again and refuses.
    EXPECT_FALSE(pages.select(1));
    EXPECT_EQ(balloon(), balloon_of(settings_ids::IDC_EDIT, IDS_FMT_E_NUMBER));
    EXPECT_FALSE(pages.can_confirm());

    type_into(settings_ids::IDC_EDIT, "900");
    press(IDC_SET);
    EXPECT_EQ(page->last_set_error(), 0u);
    EXPECT_EQ(row(idle)->text(1), mark);
    EXPECT_TRUE(enabled(IDC_RESET));
    // Set changes the item's copy alone. The setting keeps 300 until store() writes the copy back.
    EXPECT_EQ(f.cfg.auto_away_sec, 300u);
    EXPECT_TRUE(pages.select(1));
    pages.store({0});
    EXPECT_EQ(f.cfg.auto_away_sec, 900u);
}

TEST_F(settings_page, custom_opens_the_colour_chooser_on_the_copy_and_takes_its_colour)
{
    f.cfg.colors.log_back = 0x00FFFF; // yellow: red and green
    open();
    auto* item = bound_to<cfg_item_color>(&f.cfg.colors.log_back);
    ASSERT_TRUE(item);
    QColor offered;
    // The answer is queued first, because double_click() does not return until the chooser has
    // closed.
    answer_next<QColorDialog>([&](QColorDialog& d) {
        offered = d.currentColor();
        d.setCurrentColor(QColor(0x12, 0x34, 0x56));
        d.accept();
    });
    double_click(item);
    EXPECT_EQ(offered, QColor(0xFF, 0xFF, 0x00));
    // Red goes into the low byte: 0x12, 0x34 and 0x56 become 0x12 | 0x34 << 8 | 0x56 << 16, which
    // is 0x563412. It is none of the fixed colours, so it takes the seventeenth entry.
    EXPECT_EQ(item->copy, 0x563412u);
    EXPECT_EQ(page->colors()->count(), 17);
    EXPECT_EQ(page->colors()->item_colour(16), 0x563412u);
    EXPECT_EQ(row(item)->text(1), mark);

    // A cancelled chooser leaves the copy from the first round in place.
    answer_next<QColorDialog>([](QColorDialog& d) { d.reject(); });
    press(IDC_CUSTOM_COLOR);
    EXPECT_EQ(item->copy, 0x563412u);
}

// Each colour reads the same in the row's text, the list's swatch, the
// colour chooser and, after OK, the saved value (kept with red in the low
// byte, as the settings file holds it).
TEST_F(settings_page, a_colour_reads_the_same_in_its_text_swatch_chooser_and_saved_value)
{
    // Red and blue differ in each stored and each chosen colour, so a place that swaps the two
    // bytes cannot pass. For example 0xF03B09 has red 0x09, green 0x3B and blue 0xF0, and its row
    // must read #093BF0.
    struct colour_case {
        uint32_t* field;
        uint32_t stored; // 0x00BBGGRR
        QColor seen;
        QColor chosen;
    } cases[] = {
        {&f.cfg.colors.log_self2, 0xF03B09, QColor(0x09, 0x3B, 0xF0), QColor(0xF0, 0x3B, 0x09)},
        {&f.cfg.colors.log_network2, 0x0B096F, QColor(0x6F, 0x09, 0x0B), QColor(0x01, 0x02, 0x03)},
        {&f.cfg.colors.log_history, 0x378793, QColor(0x93, 0x87, 0x37), QColor(0x00, 0x00, 0xFF)},
        {&f.cfg.colors.msg_fore, 0x0000FF, QColor(0xFF, 0x00, 0x00), QColor(0x12, 0x34, 0x56)},
    };
    for (const colour_case& r : cases)
        *r.field = r.stored;
    open();
    // QColor::name() gives lower-case hex digits, while the rows show capitals.
    auto upper = [](const QColor& c) { return c.name().toUpper(); };
    for (const colour_case& r : cases) {
        auto* item = bound_to<cfg_item_color>(r.field);
        ASSERT_TRUE(item);
        click(item);
        EXPECT_EQ(row(item)->text(2), upper(r.seen)) << std::hex << r.stored;
        // The swatch is read from the entry that is selected, so this also shows that the list
        // stands on the item's colour.
        CcComboBox* list = page->colors();
        EXPECT_EQ(gdi_color(list->item_colour(list->currentIndex())), r.seen) << std::hex << r.stored;
        QColor offered;
        answer_next<QColorDialog>([&](QColorDialog& d) {
            offered = d.currentColor();
            d.setCurrentColor(r.chosen);
            d.accept();
        });
        press(IDC_CUSTOM_COLOR);
        EXPECT_EQ(offered, r.seen) << std::hex << r.stored;
        EXPECT_EQ(row(item)->text(2), upper(r.chosen));
        EXPECT_EQ(gdi_color(list->item_colour(list->currentIndex())), r.chosen);
    }
    ASSERT_TRUE(pages.can_confirm());
    // Storing comes after the last row, so the values below have passed through the copies and not
    // straight from the chooser into the settings.
    pages.store({0});
    for (const colour_case& r : cases)
        EXPECT_EQ(*r.field, uint32_t(r.chosen.red() | r.chosen.green() << 8 | r.chosen.blue() << 16))
            << std::hex << r.stored;
}

TEST_F(settings_page, set_opens_the_password_prompt_and_the_row_stays_masked)
{
    // 7 is the fixture's 3 plus 4, the bit of "Use proxy". Without that bit the password row is
    // disabled.
    f.cfg.conn_mask = 7; // the proxy password is enabled with "Use proxy"
    open();
    auto* pass = find<cfg_item_custom>([this](auto* c) { return c->first_field() == &f.cfg.pxy_pass; });
    ASSERT_TRUE(pass && pass->is_enabled());
    click(pass);
    EXPECT_TRUE(shown(IDC_CUSTOM_VALUE) && shown(IDC_SET_CUST));
    // The capture starts before the password is typed and lasts past OnOK(), so it covers both
    // entering and storing it.
    log_capture log;
    answer_next<CDialogSetPassword>([](CDialogSetPassword& d) {
        QTest::keyClicks(d.item<QLineEdit>(IDC_PASS), "s3cret");
        d.OnOK();
    });
    press(IDC_SET_CUST);
    EXPECT_EQ(pass->first_copy, "s3cret");
    // The row shows six dots for the six characters of the password, and the read-only box beside
    // the button repeats the row's text.
    EXPECT_EQ(row(pass)->text(2), QString::fromUtf8("\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF"));
    EXPECT_EQ(row(pass)->text(1), mark);
    EXPECT_EQ(text(IDC_CUSTOM_VALUE), row(pass)->text(2).toStdString());
    page->OnOK();
    EXPECT_EQ(f.cfg.pxy_pass, "s3cret");
    EXPECT_FALSE(log.contains("s3cret"));

    // Cancelled: the copy stays.
    answer_next<CDialogSetPassword>([](CDialogSetPassword& d) { d.OnCancel(); });
    // A double-click on the row opens the same prompt as the button. Cancelling it must not clear
    // the password already entered.
    double_click(pass);
    EXPECT_EQ(pass->first_copy, "s3cret");
}

TEST_F(settings_page, open_hands_only_an_absolute_local_path_to_the_file_manager)
{
    // A relative path, set before open() so that a row shows it.
    f.cfg.chat_path = "chats";
    // The recorder stands in for starting a program and keeps each command line; the path to open
    // is its last argument.
    recording_launcher launcher;
    open();
    auto* folder = find<cfg_item_const>([](auto* c) { return c->text() == "/opt/tarnell"; });
    auto* relative = find<cfg_item_const>([](auto* c) { return c->text() == "chats"; });
    ASSERT_TRUE(folder && relative);
    click(folder);
    EXPECT_TRUE(shown(IDC_CONST_VALUE) && shown(IDC_OPEN));
    // A constant cannot be changed, so its row has neither the value label nor Reset.
    EXPECT_FALSE(shown(IDC_VALUE) || shown(IDC_RESET));
    EXPECT_EQ(text(IDC_CONST_VALUE), "/opt/tarnell");
    press(IDC_OPEN);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].back(), "/opt/tarnell");

    double_click(relative);
    // The count is still 1: the double-click on the relative path started nothing.
    EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(settings_page, ok_stores_the_choices_and_then_the_authentication_type)
{
    f.cfg.peer_defaults.auth_type = 1;
    open();
    // This item is bound to a field of the tree and not to f.cfg. The page therefore has to carry
    // the value over to the peer defaults after the items have stored their copies.
    auto* auth = find<cfg_item_enum>([this](auto* e) { return e->field() == &page->tree().auth_type; });
    auto* hide = bound_to<cfg_item_bool>(&f.cfg.hide_offlines);
    ASSERT_TRUE(auth && hide);
    click(auth);
    auto* combo = page->item<QComboBox>(IDC_ENUM);
    ASSERT_EQ(combo->count(), int(auth->options.size()));
    // Each entry carries its option's value as data, so the selection is checked by value and not
    // by position.
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toUInt(), 1u);
    choose(IDC_ENUM, 1);
    EXPECT_EQ(auth->copy, auth->options[1].value);
    EXPECT_EQ(row(auth)->text(1), mark);
    double_click(hide); // a check item flips on double-click
    EXPECT_TRUE(hide->copy);
    // The double-click went past the radio buttons, yet they show the new state.
    EXPECT_TRUE(page->item<QRadioButton>(IDC_ENABLE)->isChecked());

    // Up to OnOK() the choice lives in the copy, so the setting still has its first value.
    EXPECT_EQ(f.cfg.peer_defaults.auth_type, 1u);
    page->OnOK();
    EXPECT_EQ(f.cfg.peer_defaults.auth_type, auth->options[1].value);
    EXPECT_TRUE(f.cfg.hide_offlines);
}

TEST_F(settings_page, the_ip_mode_waits_for_load_ipv6_and_its_answer_enables_it)
{
    // The mode that the link will report once load_ipv6 is answered.
    f.u.set_load_ipv6_bits(0x20);
    open();
    cfg_item_enum* mode = page->tree().ip_mode;
    ASSERT_TRUE(mode);
    click(mode);
    auto* combo = page->item<QComboBox>(IDC_ENUM);
    // Until the answer arrives the mode is unknown, so the list holds one placeholder entry and
    // cannot be used.
    EXPECT_EQ(combo->count(), 1);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(row(mode)->text(2).toStdString(), mode->display_override);

    // The reply is dispatched by hand while the row is selected, so the open editor must refill
    // itself without another click.
    ui_ipc_dispatch(f.u, msg_of({IPC_load_ipv6, IPCR_ok}));
    EXPECT_TRUE(mode->display_override.empty());
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->count(), int(mode->options.size()));
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toUInt(), 0x20u);
    EXPECT_EQ(row(mode)->text(2).toStdString(), mode->text());
    // The reported mode becomes the starting value as well as the copy, so it does not count as a
    // change by the user.
    EXPECT_EQ(row(mode)->text(1), QString());
}

TEST_F(settings_page, the_basic_link_clears_advanced_and_switches_only_when_the_page_may_be_left)
{
    // The idle seconds must be enabled, or their box would be read-only and the bad text could not
    // be typed.
    f.cfg.presence = true;
    f.sta.settings_advanced = true;
    open();
    auto* idle = edit_bound_to(&f.cfg.auto_away_sec);
    click(idle);
    type_into(settings_ids::IDC_EDIT, "x");
    QTest::mouseClick(page->GetDlgItem(IDC_SWITCH_MODE), Qt::LeftButton);
    // The link asks the same leave check as a change of page. On refusal neither the callback nor
    // the advanced flag is touched.
    EXPECT_EQ(switched, 0);
    EXPECT_TRUE(f.sta.settings_advanced);
    EXPECT_EQ(balloon(), balloon_of(settings_ids::IDC_EDIT, IDS_FMT_E_NUMBER));

    type_into(settings_ids::IDC_EDIT, "600");
    QTest::mouseClick(page->GetDlgItem(IDC_SWITCH_MODE), Qt::LeftButton);
    EXPECT_EQ(switched, 1);
    EXPECT_FALSE(f.sta.settings_advanced);
    EXPECT_TRUE(f.sta.changed);
    // The link also ran Set on the open editor: the typed 600 is in the item although Set was not
    // pressed.
    EXPECT_EQ(idle->edit_text(), "600");
}

} // namespace
