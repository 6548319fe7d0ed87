/*
 * Puts texts of the language table into live dialogs and menus. Lookups go by ids, never by the
 * text currently shown, so a window can be translated again after it has been translated once. All
 * of them pass through find_text, whose false result leaves the widget as it is.
 */
#include "client2/ui/win32/controls/lng_translate.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/ui_dialog.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <string>

namespace {

// Leaves `out` alone on a miss, so callers may reuse one string through a loop as long as they
// check the result.
bool find_text(QString& out, uint32_t a, uint32_t b, uint32_t c)
{
    std::string text;
    if (!lng_string(text, a, b, c))
        return false;
    out = QString::fromStdString(text);
    return true;
}

// An action whose data is absent or not a number counts as id 0.
uint32_t command_id(const QAction* action)
{
    bool ok = false;
    uint32_t id = action->data().toUInt(&ok);
    return ok ? id : 0;
}

// Depth first in menu order, and the first match wins; an action that opens a submenu is searched
// through but never returned itself.
QAction* find_command(QMenu* menu, uint32_t cmd)
{
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* found = find_command(action->menu(), cmd))
                return found;
        } else if (!action->isSeparator() && command_id(action) == cmd) {
            return action;
        }
    }
    return nullptr;
}

void set_child_text(QWidget* child, const QString& text)
{
    // A group box has no "text" property; its caption is the title.
    if (auto* box = qobject_cast<QGroupBox*>(child))
        box->setTitle(text);
    else
        child->setProperty("text", text);
}

} // namespace

void lng_translate_dialog(QWidget* dialog)
{
    uint32_t d = ui_template_id(dialog);
    QString text;
    if (find_text(text, d, 0, 0))
        dialog->setWindowTitle(text);
    for (QObject* o : dialog->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child)
            continue;
        uint32_t id = ui_control_id(child);
        // Id 0 is skipped because (d, 0, 0) is the key of the dialog's title, which an unnumbered
        // child would otherwise receive.
        if (id != 0 && find_text(text, d, id, 0))
            set_child_text(child, text);
    }
}

void lng_translate_menu(QMenu* menu, uint32_t m)
{
    QString text;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            lng_translate_menu(action->menu(), m);
        else if (!action->isSeparator() && find_text(text, m, command_id(action), 0))
            action->setText(text);
    }
}

void lng_set_menu_pos_text(QMenu* menu, int pos, uint32_t a, uint32_t b)
{
    const QList<QAction*> actions = menu->actions();
    QString text;
    // Positions count separators too, as actions() lists them.
    if (pos >= 0 && pos < actions.size() && find_text(text, a, b, 0))
        actions[pos]->setText(text);
}

void lng_set_menu_cmd_text(QMenu* menu, uint32_t cmd, uint32_t a, uint32_t b)
{
    QString text;
    if (!find_text(text, a, b, 0))
        return;
    if (QAction* action = find_command(menu, cmd))
        action->setText(text);
}

void lng_set_menu_item_text(QMenu* menu, uint32_t a, uint32_t cmd, uint32_t c)
{
    QString text;
    if (!find_text(text, a, cmd, c))
        return;
    // cmd serves twice: as the middle of the text's key and to find the action.
    if (QAction* action = find_command(menu, cmd))
        action->setText(text);
}
