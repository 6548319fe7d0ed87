#pragma once

// Menus built from the tables of client2/ui/layout/menu_tables.h, and the small
// edits that windows make to a menu before they show it, naming an item by
// its position in the menu itself or by its command id anywhere in the menu
// and its submenus. Each command carries its id in QAction::data(), as the
// translation functions (lng_translate.h) and the owner-drawn menus expect.
// The windows own the menus they build. GUI thread only.

#include <QString>

#include <cstdint>
#include <vector>

#include "client2/ui/layout/menu_tables.h"

class QAction;
class QMenu;
class QWidget;

// A new menu from one popup of a resource, titled by it; null, and logged,
// when the table has no such popup. A submenu entry without items is logged
// and left out.
QMenu* cx_menu_load(uint32_t resource, int position, QWidget* parent = nullptr);
QMenu* cx_menu_build(const menu_popup_def& popup, QWidget* parent = nullptr);

// A new menu holding every popup of the resource, in order, as a submenu:
// the menu of a window's menu bar.
QMenu* cx_menu_load_bar(uint32_t resource, QWidget* parent = nullptr);

// The command id of an item; 0 for separators and submenus.
uint32_t cx_menu_command(const QAction* action);

// The menu and all its submenus, depth first.
std::vector<QMenu*> cx_menu_tree(QMenu* menu);

// An item: at a position of the menu itself, or the first with a command
// id in the menu or its submenus (depth first).
struct cx_menu_item {
    bool by_position = false;
    uint32_t value = 0;

    static cx_menu_item at(int position) { return {true, static_cast<uint32_t>(position)}; }
    static cx_menu_item command(uint32_t id) { return {false, id}; }
};

// The item's action and, in `holder`, the menu that holds it; null when
// there is no such item.
QAction* cx_menu_find(QMenu* menu, cx_menu_item item, QMenu** holder = nullptr);

// Deletes the item; a submenu goes with it.
bool cx_menu_delete(QMenu* menu, cx_menu_item item);
// Takes the item out of the menu; a submenu lives on (the menu still owns
// it) so that cx_menu_insert_popup can put it back.
bool cx_menu_remove(QMenu* menu, cx_menu_item item);

// Inserts before `position` of the menu itself (-1 or past the end: at the
// end) a command, a separator, or a submenu with its title (the menu takes
// the submenu over).
QAction* cx_menu_insert(QMenu* menu, int position, uint32_t command, const QString& text);
QAction* cx_menu_insert_separator(QMenu* menu, int position);
QAction* cx_menu_insert_popup(QMenu* menu, int position, QMenu* popup);

// Greys the item (or enables it again); false when there is no such item.
bool cx_menu_grey(QMenu* menu, cx_menu_item item, bool grey);
// Checks or unchecks the item with a check mark.
bool cx_menu_check(QMenu* menu, cx_menu_item item, bool checked);
// Marks `checked` with a radio bullet and clears the marks of the other
// commands from `first` to `last`, all in the menu that holds `first`.
bool cx_menu_radio_check(QMenu* menu, cx_menu_item first, cx_menu_item last, cx_menu_item checked);
// Makes the item the default item of the menu that holds it (drawn bold).
bool cx_menu_set_default(QMenu* menu, cx_menu_item item);

// The item's text (a submenu's title); empty when there is no such item.
QString cx_menu_text(QMenu* menu, cx_menu_item item);
bool cx_menu_set_text(QMenu* menu, cx_menu_item item, const QString& text);
