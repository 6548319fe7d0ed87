// The Settings page in a sheet on the recording link, driven as the user
// drives it: rows clicked in the list, text typed into the editors, Set,
// Reset, Yes and No pressed, the dialogs it opens answered. The leave check
// is asked the way the Preferences window asks it (page_sheet).

#include "client2/ui/win32/page_settings.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QTreeWidget>

#include "client2/ui/cfg_item_addr.h"
#include "client2/ui/cfg_item_check.h"
#include "client2/ui/cfg_item_color.h"
#include "client2/ui/cfg_item_custom.h"
#include "client2/ui/cfg_item_edit.h"
#include "client2/ui/cfg_item_enum.h"
#include "client2/ui/cfg_item_ids.h"
#include "client2/ui/cfg_item_text.h"
#include "client2/ui/settings_editor.h"
#include "client2/ui/win32/cc_combo_box.h"
#include "client2/ui/win32/dialog_set_password.h"
#include "client2/ui/win32/page_settings_rows.h"
#include "recording_launcher.h"
#include "request_dialog_fixture.h"
#include "support/log_capture.h"

using namespace settings_ids;

namespace {

// Stands in column 1 of a row whose value was changed on the page and not yet stored; Reset
// empties the column again.
const QString mark = QString::fromUtf8("\u066D");

struct settings_page : request_dialog_fixture {
    // Declared before the pages that take it as parent, so it is destroyed after them. The other
    // way round, the parent would delete its children while the unique_ptrs still held them.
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
        // The destructor's body runs before the members are destroyed, so both pages and the sheet
        // still exist here.
        pages.destroy();
        lng_parse("");
    }

    // The page is built from f.cfg here, so a test writes the settings it starts from, such as the
    // colours, before this call. The second page is there so that a test can try to leave the
    // first.
    void open()
    {
        page = std::make_unique<CDialogConfigSettings>(f.u, [this] { switched++; }, f.cfg, f.sta, "/opt/tarnell",
                                                       &sheet);
        other = std::make_unique<CDialogPage>(238, &sheet);
        pages.add(page.get(), QRect(0, 0, 540, 440));
        pages.add(other.get(), QRect(0, 0, 540, 440));
        pages.show(0);
        sheet.resize(560, 460);
        // A child widget counts as visible only while its window is shown, so shown() would give
        // false for every control without this.
        sheet.show();
    }

    // The first item of the tree that passes `match`, as T.
    template <class T, class F>
    T* find(F match)
    {
        // Looks at the direct children of each group, in tree order. The cast comes first in the
        // condition, so match is called only with items that are a T. No match gives null, which
        // the tests check before they use the item.
        for (const auto& g : page->tree().groups)
            for (const auto& it : g->children)
                if (auto* t = dynamic_cast<T*>(it.get()); t && match(t))
                    return t;
        return nullptr;
    }
    template <class T, class Field>
    T* bound_to(Field* field)
    {
        // When several items share a field, as the bits of one mask can, the first in tree order
        // is returned.
        return find<T>([field](T* t) { return t->field() == field; });
    }
    cfg_item_edit* edit_bound_to(const void* field)
    {
        return find<cfg_item_edit>([field](cfg_item_edit* e) {
            return std::visit([field](auto* p) { return static_cast<const void*>(p) == field; }, e->field());
        });
    }
    // This item has a host and a port, so it is told apart by the address of its host field.
    cfg_item_addr_str* proxy_address()
    {
        return find<cfg_item_addr_str>([this](auto* a) { return a->host_field() == &f.cfg.pxy_addr; });
    }

    QTreeWidgetItem* row(const cfg_item* item) const { return page->list()->topLevelItem(item->row_index); }
    // A click on the item's row.
    void click(const cfg_item* item)
    {
        QTreeWidget* view = page->list();
        // visualItemRect is in viewport coordinates, so a row scrolled out of view has to be
        // brought in before its centre can be clicked.
        view->scrollToItem(row(item));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(row(item)).center());
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(page->current(), item);
    }
    void double_click(const cfg_item* item)
    {
        QTreeWidget* view = page->list();
        view->scrollToItem(row(item));
        const QPoint at = view->visualItemRect(row(item)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    void press(uint32_t id) { QTest::mouseClick(page->item<QAbstractButton>(id), Qt::LeftButton); }
    void type_into(uint32_t id, const char* text)
    {
        auto* box = page->item<QLineEdit>(id);
        // keyClicks types into what the box already holds, so the old text has to go first.
        box->clear();
        QTest::keyClicks(box, QString::fromUtf8(text));
    }
    void choose(uint32_t combo_id, int index)
    {
        auto* combo = page->item<QComboBox>(combo_id);
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the helper emits it to stand for that choice.
        emit combo->activated(index);
    }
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
        QTimer::singleShot(0, [script] {
            auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no dialog";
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
    ASSERT_FALSE(f.cfg.pxy_auto);
    click(proxy);
    press(IDC_ENABLE);
    EXPECT_EQ(row(proxy)->text(1), mark);

    // The window's OK asks the shown page first.
    EXPECT_FALSE(pages.can_confirm());
    // The refusal does more than return false: it moves the selection from the proxy row clicked
    // above to the address row, and the balloon points at that row's editor.
    EXPECT_EQ(page->current(), address);
    EXPECT_EQ(page->list()->currentItem(), row(address));
    EXPECT_TRUE(shown(IDC_ADDR));
    EXPECT_EQ(balloon(), shown_balloon(IDC_ADDR, "Please enter valid address"));
    // Nor can another page be shown; nothing was stored.
    EXPECT_FALSE(pages.select(1));
    EXPECT_EQ(pages.current(), 0);
    // The fixture starts with 3. Enable changed the item's own copy and marked the row, but the
    // setting itself keeps its value.
    EXPECT_EQ(f.cfg.conn_mask, 3u);

    // No click on the row is needed here, as the refused check has already selected it and brought
    // up its editors.
    type_into(IDC_ADDR, "127.0.0.1");
    type_into(IDC_PORT, "8888");
    EXPECT_TRUE(pages.can_confirm());
    EXPECT_EQ(address->host_copy, "127.0.0.1");
    EXPECT_EQ(address->port_copy, 8888);
    EXPECT_EQ(row(address)->text(2).toStdString(), "127.0.0.1:8888");
}

TEST_F(settings_page, a_colour_outside_the_sixteen_takes_a_seventeenth_entry_and_reset_restores_it)
{
    // 0x123456 is none of the fixed colours, while 0x0000FF is one, so the two rows show the list
    // with and without the extra entry.
    f.cfg.colors.msg_back = 0x123456;
    f.cfg.colors.msg_fore = 0x0000FF;
    open();
    auto* odd = bound_to<cfg_item_color>(&f.cfg.colors.msg_back);
    auto* red = bound_to<cfg_item_color>(&f.cfg.colors.msg_fore);
    ASSERT_TRUE(odd && red);
    auto* colors = page->colors();

    click(odd);
    EXPECT_TRUE(shown(IDC_COLORS) && shown(IDC_CUSTOM_COLOR) && shown(IDC_RESET));
    ASSERT_EQ(colors->count(), 17);
    // The fixed colours take indexes 0 to 15, so the extra one lands at 16 and makes the count 17.
    EXPECT_EQ(colors->currentIndex(), 16);
    EXPECT_EQ(colors->item_colour(16), 0x123456u);
    // The copy still equals the stored colour, so there is nothing to reset.
    EXPECT_FALSE(enabled(IDC_RESET));

    // Choosing a fixed colour changes the copy and leaves the list.
    choose(IDC_COLORS, 3);
    EXPECT_EQ(odd->copy, 0x008000u);
    EXPECT_EQ(row(odd)->text(1), mark);
    // The extra entry stays while this row is selected, although the copy is now a fixed colour;
    // Reset below selects it again at index 16.
    EXPECT_EQ(colors->count(), 17);
    EXPECT_TRUE(enabled(IDC_RESET));

    press(IDC_RESET);
    EXPECT_EQ(odd->copy, 0x123456u);
    EXPECT_EQ(row(odd)->text(1), QString());
    EXPECT_FALSE(enabled(IDC_RESET));
    EXPECT_EQ(colors->currentIndex(), 16);

    // A fixed colour's row drops the seventeenth entry.
    click(red);
    EXPECT_EQ(colors->count(), 16);
    // 0x0000FF is found among the fixed entries, at index 10, so this row needs no entry of its
    // own.
    EXPECT_EQ(colors->currentIndex(), 10);
    // Choosing entry 3 wrote to the item's copy and Reset took that back, so the setting still has
    // the colour given before open().
    EXPECT_EQ(f.cfg.colors.msg_back, 0x123456u);
}

} // namespace
