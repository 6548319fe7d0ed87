/*
 * Exercises the menu functions on QMenu objects that are built from tables and never shown.
 * Entries are addressed by position, which counts separators and concerns one menu, or by command
 * id, which is searched for through the submenus as well. Edits are checked by reading the actions
 * back, and failures by return values and log lines.
 */
#include "client2/ui/win32/controls/cx_menu_table.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/lng_translate.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

#include "support/log_capture.h"

namespace {

// A menu as "text=id" lines, submenus indented, separators "-".
std::string dump(QMenu* m, const std::string& indent = "")
{
    // Recurses with two more spaces per level. The ampersands of the mnemonics stay in the text
    // and each command shows its id, so a wrong entry, order or id appears as a differing line.
    std::string out;
    for (QAction* a : m->actions()) {
        if (a->isSeparator())
            out += indent + "-\n";
        else if (a->menu())
            out += indent + a->text().toStdString() + ">\n" + dump(a->menu(), indent + "  ");
        else
            out += indent + a->text().toStdString() + "=" + std::to_string(cx_menu_command(a)) + "\n";
    }
    return out;
}

TEST(cx_menu_table, the_bar_menu_and_popups_come_from_the_tables)
{
    std::unique_ptr<QMenu> bar(cx_menu_load_bar(IDR_MENU_MAIN));
    ASSERT_EQ(bar->actions().size(), 4);
    EXPECT_EQ(bar->actions()[0]->text(), "&System");
    EXPECT_EQ(dump(bar->actions()[0]->menu()), "&Preferences...=32843\n"
                                               "&Attach to web account...=32930\n"
                                               "&Set login password...=32927\n"
                                               "-\n"
                                               "E&xit=57665\n");

    std::unique_ptr<QMenu> tray(cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_TRAY));
    ASSERT_TRUE(tray);
    EXPECT_EQ(dump(tray.get()), "R&estore=32885\n"
                                "-\n"
                                "Po&wer On=32887\n"
                                "&Set login password...=32927\n"
                                "&Set Status>\n"
                                "  &Available=32793\n"
                                "  &Busy=32794\n"
                                "  A&way=32795\n"
                                "  -\n"
                                "  &Custom...=32796\n"
                                "-\n"
                                "&About Tarnell=32787\n"
                                "E&xit=57665\n");

    // The translation reaches the items by their command ids.
    ASSERT_TRUE(lng_parse("IDM_TRAY.ID_APP_EXIT = \"&Beenden\"\nIDM_TRAY.ID_STATUS_BUSY = \"&Besetzt\"\n"));
    // The keys pair a menu name with a command name. ID_STATUS_BUSY sits in the Set Status
    // submenu, so the translation has to go below the top level.
    lng_translate_menu(tray.get(), IDM_TRAY);
    EXPECT_EQ(cx_menu_text(tray.get(), cx_menu_item::command(ID_APP_EXIT)), "&Beenden");
    EXPECT_EQ(cx_menu_text(tray.get(), cx_menu_item::command(ID_STATUS_BUSY)), "&Besetzt");
    lng_parse("");

    log_capture log;
    EXPECT_EQ(cx_menu_load(IDR_MENU_POPUPS, 11), nullptr);
    EXPECT_TRUE(log.contains("ui: menu 147 has no popup at 11\n"));

    // A submenu entry without its items shows no popup.
    static constexpr menu_item_def items[] = {{menu_item_kind::command, 1, "One", {}},
                                              {menu_item_kind::submenu, 0, "Empty", {}}};
    std::unique_ptr<QMenu> m(cx_menu_build({0, "T", 1, items}));
    // The entry is left out altogether, not added as a plain item, or dump() would print a line
    // for it.
    EXPECT_EQ(dump(m.get()), "One=1\n");
    EXPECT_TRUE(log.contains("ui: menu entry \"Empty\" has no submenu\n"));
}

TEST(cx_menu_table, items_by_position_and_by_command)
{
    std::unique_ptr<QMenu> bar(cx_menu_load_bar(IDR_MENU_MAIN));
    QMenu* bar_menu = bar.get();

    // The Network popup leaves the bar by position and comes back.
    QPointer<QMenu> network = bar_menu->actions()[1]->menu();
    // Removing takes the item out but leaves the popup alive, as the QPointer shows: it would turn
    // null on destruction. The same popup can therefore be put back at its old position.
    ASSERT_TRUE(cx_menu_remove(bar_menu, cx_menu_item::at(1)));
    ASSERT_TRUE(network);
    EXPECT_EQ(bar_menu->actions().size(), 3);
    cx_menu_insert_popup(bar_menu, 1, network);
    EXPECT_EQ(bar_menu->actions()[1]->menu(), network.data());

    // Deleted by position, a popup goes with its item.
    QPointer<QMenu> status = bar_menu->actions()[2]->menu();
    // Deleting destroys the popup as well, so a plain pointer to it would be left dangling.
    // Position 7 is past the end and gives false.
    ASSERT_TRUE(cx_menu_delete(bar_menu, cx_menu_item::at(2)));
    EXPECT_FALSE(status);
    EXPECT_FALSE(cx_menu_delete(bar_menu, cx_menu_item::at(7)));

    // By command through the submenus: the Help popup's first two entries
    // go, then come back at its top.
    QMenu* help = bar_menu->actions()[2]->menu();
    // With one item gone, Help has moved from position 3 to 2. Deleting ID_UPDATES leaves its
    // separator at position 0, which the next call takes, so ID_WEBSITE comes first.
    EXPECT_TRUE(cx_menu_delete(bar_menu, cx_menu_item::command(ID_UPDATES)));
    EXPECT_TRUE(cx_menu_delete(help, cx_menu_item::at(0)));
    EXPECT_EQ(cx_menu_command(help->actions()[0]), ID_WEBSITE);
    // The separator goes in first; the command, also inserted at 0, then pushes it down to
    // position 1.
    cx_menu_insert_separator(help, 0);
    cx_menu_insert(help, 0, ID_UPDATES, "Check for &Updates...");
    EXPECT_EQ(cx_menu_command(help->actions()[0]), ID_UPDATES);
    EXPECT_TRUE(help->actions()[1]->isSeparator());
    cx_menu_insert(help, -1, 1234, "Last");
    EXPECT_EQ(cx_menu_command(help->actions().back()), 1234u);

    // Grey, text, default.
    EXPECT_TRUE(cx_menu_grey(bar_menu, cx_menu_item::command(ID_SYS_ATTACH), true));
    EXPECT_FALSE(cx_menu_find(bar_menu, cx_menu_item::command(ID_SYS_ATTACH))->isEnabled());
    EXPECT_TRUE(cx_menu_grey(bar_menu, cx_menu_item::command(ID_SYS_ATTACH), false));
    EXPECT_TRUE(cx_menu_find(bar_menu, cx_menu_item::command(ID_SYS_ATTACH))->isEnabled());
    // An unknown command gives false here and an empty text from cx_menu_text() below.
    EXPECT_FALSE(cx_menu_grey(bar_menu, cx_menu_item::command(4242), true));
    EXPECT_EQ(cx_menu_text(bar_menu, cx_menu_item::at(0)), "&System");
    EXPECT_TRUE(cx_menu_set_text(bar_menu, cx_menu_item::command(ID_ABOUT), "&Info"));
    EXPECT_EQ(cx_menu_text(help, cx_menu_item::command(ID_ABOUT)), "&Info");
    EXPECT_EQ(cx_menu_text(bar_menu, cx_menu_item::command(4242)), "");
    QMenu* system = bar_menu->actions()[0]->menu();
    // The search starts at the bar, but the default is set on the popup that holds the entry,
    // since each QMenu keeps a default action of its own.
    EXPECT_TRUE(cx_menu_set_default(bar_menu, cx_menu_item::command(ID_SYS_PREFS)));
    EXPECT_EQ(cx_menu_command(system->defaultAction()), ID_SYS_PREFS);
}

TEST(cx_menu_table, check_marks_and_radio_bullets)
{
    std::unique_ptr<QMenu> tray(cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_TRAY));
    QMenu* status = tray->actions()[4]->menu();
    auto item = [&](uint32_t id) { return cx_menu_find(tray.get(), cx_menu_item::command(id)); };

    // The arguments are the first entry of the range, the last, and the one to mark. The range
    // becomes an exclusive group, so marking one entry clears the others.
    ASSERT_TRUE(cx_menu_radio_check(tray.get(), cx_menu_item::command(ID_STATUS_AVAILABLE),
                                    cx_menu_item::command(ID_STATUS_CUSTOM), cx_menu_item::command(ID_STATUS_BUSY)));
    for (uint32_t id : {ID_STATUS_AVAILABLE, ID_STATUS_BUSY, ID_STATUS_AWAY, ID_STATUS_CUSTOM}) {
        ASSERT_NE(item(id)->actionGroup(), nullptr);
        EXPECT_TRUE(item(id)->actionGroup()->isExclusive());
        EXPECT_EQ(item(id)->isChecked(), id == ID_STATUS_BUSY) << id;
    }
    // Again with another mark: one group, one bullet.
    ASSERT_TRUE(cx_menu_radio_check(status, cx_menu_item::at(0), cx_menu_item::at(4), cx_menu_item::at(2)));
    EXPECT_EQ(status->findChildren<QActionGroup*>().size(), 1);
    EXPECT_TRUE(item(ID_STATUS_AWAY)->isChecked());
    EXPECT_FALSE(item(ID_STATUS_BUSY)->isChecked());
    // Across two menus there is no range.
    EXPECT_FALSE(cx_menu_radio_check(tray.get(), cx_menu_item::command(ID_FOLD),
                                     cx_menu_item::command(ID_STATUS_AWAY), cx_menu_item::command(ID_FOLD)));

    // A plain check mark, set and cleared.
    EXPECT_TRUE(cx_menu_check(tray.get(), cx_menu_item::command(ID_POWER), true));
    EXPECT_TRUE(item(ID_POWER)->isChecked());
    EXPECT_EQ(item(ID_POWER)->actionGroup(), nullptr);
    // Position 2 of the tray menu is the same entry, ID_POWER, after Restore and the first
    // separator.
    EXPECT_TRUE(cx_menu_check(tray.get(), cx_menu_item::at(2), false));
    EXPECT_FALSE(item(ID_POWER)->isChecked());
}

} // namespace
