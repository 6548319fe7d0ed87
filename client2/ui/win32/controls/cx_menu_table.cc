/*
 * Turns menu tables into trees of QMenu and edits those trees afterwards. A nested menu is a child
 * of the menu around it, so deleting the root frees the whole tree. Edits to existing items go
 * through cx_menu_find, which yields the action and the menu directly holding it; the holder
 * matters because a command id may turn up deep in a submenu. Insertions work on the given menu
 * alone, which must not be null.
 */
#include "client2/ui/win32/controls/cx_menu_table.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QVariant>

#include "common/log.h"

namespace {

QMenu* build(std::span<const menu_item_def> items, const char* title, QWidget* parent)
{
    auto* m = new QMenu(QString::fromUtf8(title), parent);
    for (const menu_item_def& i : items) {
        switch (i.kind) {
        case menu_item_kind::command:
            // Stored unsigned, as cx_menu_command reads it back. An action without data reads as 0
            // too, so an id of 0 cannot be told from none.
            m->addAction(QString::fromUtf8(i.text))->setData(QVariant(uint(i.id)));
            break;
        case menu_item_kind::separator:
            m->addSeparator();
            break;
        case menu_item_kind::submenu:
            // The break leaves only the switch, so the entries after this one are still built.
            if (i.items.empty()) {
                log_printf("ui: menu entry \"%s\" has no submenu\n", i.text ? i.text : "");
                break;
            }
            m->addMenu(build(i.items, i.text, m));
            break;
        }
    }
    return m;
}

// Searches a submenu to its end before the next entry, so the first hit wins when an id occurs
// twice. An entry that opens a submenu never matches itself, and `holder` is written only on a
// hit.
QAction* find_command(QMenu* menu, uint32_t id, QMenu** holder)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = find_command(a->menu(), id, holder))
                return found;
        } else if (!a->isSeparator() && cx_menu_command(a) == id) {
            if (holder)
                *holder = menu;
            return a;
        }
    }
    return nullptr;
}

// Null serves both uses: a lookup takes it as no such item, Qt's insert calls as "append". With
// three actions, 2 gives the last one, while 3 and -1 give null.
QAction* action_before(QMenu* menu, int position)
{
    const QList<QAction*> actions = menu->actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

// Takes an action out of its radio group, dropping the group once empty.
void leave_group(QAction* a)
{
    QActionGroup* g = a->actionGroup();
    if (!g)
        return;
    g->removeAction(a);
    if (g->actions().isEmpty())
        delete g;
}

} // namespace

QMenu* cx_menu_build(const menu_popup_def& popup, QWidget* parent)
{
    return build(popup.items, popup.title, parent);
}

QMenu* cx_menu_load(uint32_t resource, int position, QWidget* parent)
{
    const menu_popup_def* p = menu_popup(resource, position);
    return p ? cx_menu_build(*p, parent) : nullptr;
}

QMenu* cx_menu_load_bar(uint32_t resource, QWidget* parent)
{
    auto* bar = new QMenu(parent);
    for (const menu_popup_def& p : menu_resource(resource))
        bar->addMenu(cx_menu_build(p, bar));
    return bar;
}

uint32_t cx_menu_command(const QAction* action)
{
    bool ok = false;
    uint32_t id = action->data().toUInt(&ok);
    return ok ? id : 0;
}

std::vector<QMenu*> cx_menu_tree(QMenu* menu)
{
    // The vector is its own queue, so menus come level by level: a root with submenus A and B, and
    // A1 inside A, gives root, A, B, A1. The outer loop indexes because push_back may move the
    // elements.
    std::vector<QMenu*> out = {menu};
    for (size_t i = 0; i < out.size(); ++i)
        for (QAction* a : out[i]->actions())
            if (a->menu())
                out.push_back(a->menu());
    return out;
}

QAction* cx_menu_find(QMenu* menu, cx_menu_item item, QMenu** holder)
{
    if (!menu)
        return nullptr;
    if (!item.by_position)
        return find_command(menu, item.value, holder);
    // Undoes the cast in cx_menu_item::at: -1, held as 4294967295, is -1 again and finds nothing.
    QAction* a = action_before(menu, static_cast<int>(item.value));
    if (a && holder)
        *holder = menu;
    return a;
}

bool cx_menu_delete(QMenu* menu, cx_menu_item item)
{
    QMenu* holder = nullptr;
    QAction* a = cx_menu_find(menu, item, &holder);
    if (!a)
        return false;
    holder->removeAction(a);
    // A submenu owns its action, so deleting the menu frees both. Another action is deleted only
    // if the holder owns it.
    if (QMenu* sub = a->menu())
        delete sub;
    else if (a->parent() == holder)
        delete a;
    return true;
}

bool cx_menu_remove(QMenu* menu, cx_menu_item item)
{
    QMenu* holder = nullptr;
    QAction* a = cx_menu_find(menu, item, &holder);
    if (!a)
        return false;
    holder->removeAction(a);
    return true;
}

QAction* cx_menu_insert(QMenu* menu, int position, uint32_t command, const QString& text)
{
    auto* a = new QAction(text, menu);
    a->setData(QVariant(uint(command)));
    menu->insertAction(action_before(menu, position), a);
    return a;
}

QAction* cx_menu_insert_separator(QMenu* menu, int position)
{
    return menu->insertSeparator(action_before(menu, position));
}

QAction* cx_menu_insert_popup(QMenu* menu, int position, QMenu* popup)
{
    // setParent without flags would clear the window type and leave the popup an embedded child
    // widget.
    if (popup->parent() != menu)
        popup->setParent(menu, popup->windowFlags());
    return menu->insertMenu(action_before(menu, position), popup);
}

bool cx_menu_grey(QMenu* menu, cx_menu_item item, bool grey)
{
    QAction* a = cx_menu_find(menu, item);
    if (a)
        a->setEnabled(!grey);
    return a;
}

bool cx_menu_check(QMenu* menu, cx_menu_item item, bool checked)
{
    QAction* a = cx_menu_find(menu, item);
    if (!a)
        return false;
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}

bool cx_menu_radio_check(QMenu* menu, cx_menu_item first, cx_menu_item last, cx_menu_item checked)
{
    QMenu* holder = nullptr;
    QMenu* last_holder = nullptr;
    QAction* from = cx_menu_find(menu, first, &holder);
    QAction* to = cx_menu_find(menu, last, &last_holder);
    QAction* mark = cx_menu_find(menu, checked);
    // Positions are compared below, which makes sense only within one menu.
    if (!from || !to || holder != last_holder)
        return false;
    const QList<QAction*> actions = holder->actions();
    qsizetype i = actions.indexOf(from), j = actions.indexOf(to);
    if (i > j)
        return false;
    // A radio bullet is drawn for a checkable item of an exclusive group.
    auto* group = new QActionGroup(holder);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (qsizetype k = i; k <= j; ++k) {
        QAction* a = actions[k];
        if (a->isSeparator() || a->menu())
            continue;
        // Joining the new group would also take the action out of its old one, but an emptied
        // group would then stay with the menu after each call.
        leave_group(a);
        a->setCheckable(true);
        a->setChecked(false);
        group->addAction(a);
    }
    if (group->actions().isEmpty()) {
        delete group;
        return false;
    }
    // A `checked` item that is missing or outside the range leaves the whole range unmarked, and
    // the call still succeeds.
    if (mark && mark->actionGroup() == group)
        mark->setChecked(true);
    return true;
}

bool cx_menu_set_default(QMenu* menu, cx_menu_item item)
{
    QMenu* holder = nullptr;
    QAction* a = cx_menu_find(menu, item, &holder);
    if (a)
        holder->setDefaultAction(a);
    return a;
}

QString cx_menu_text(QMenu* menu, cx_menu_item item)
{
    QAction* a = cx_menu_find(menu, item);
    return a ? a->text() : QString();
}

bool cx_menu_set_text(QMenu* menu, cx_menu_item item, const QString& text)
{
    QAction* a = cx_menu_find(menu, item);
    if (a)
        a->setText(text);
    return a;
}
