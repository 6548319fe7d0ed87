#pragma once

// Translation of the windows' own texts by the language table. The windows
// follow three conventions so that one walk fits them all: a dialog carries
// its template id in the property "template_id" and each of its direct child
// controls its control id in "control_id" (the children in creation order
// stand for the dialog's window list); each menu action carries its command
// id in QAction::data(). A key that neither the language table nor the
// built-in English has changes nothing: the window's own text stays.
// GUI thread only.

#include <cstdint>

class QMenu;
class QWidget;

// Sets the dialog's title from (d, 0, 0) and each direct child's text from
// (d, control id, 0), d being the template id. A child's text is its "text"
// property, a group box's its title; children of children are not visited.
void lng_translate_dialog(QWidget* dialog);

// Sets the text of every action of the menu, and of its submenus with the
// same m, from (m, command id, 0). Separators are left alone, and so are the
// titles of submenus (lng_set_menu_pos_text sets those).
void lng_translate_menu(QMenu* menu, uint32_t m);

// The action at `pos` (a submenu's title included) gets the text (a, b, 0).
void lng_set_menu_pos_text(QMenu* menu, int pos, uint32_t a, uint32_t b);

// The action with command id `cmd`, searched through the submenus too, gets
// the text (a, b, 0): one command may take the text of another key.
void lng_set_menu_cmd_text(QMenu* menu, uint32_t cmd, uint32_t a, uint32_t b);

// The action with command id `cmd` gets the text (a, cmd, c), the variant c
// of its text.
void lng_set_menu_item_text(QMenu* menu, uint32_t a, uint32_t cmd, uint32_t c);
