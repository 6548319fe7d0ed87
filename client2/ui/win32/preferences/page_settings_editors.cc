// The Settings page's editor row: the current item's copy into its editor,
// and the buttons and choices that change the copy.

#include "client2/ui/win32/preferences/page_settings.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_color.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_text.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/preferences/settings_color_list.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/win32/controls/cc_combo_box.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/preferences/page_settings_rows.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"

using namespace settings_ids;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The current item as its kind's class, or null when it is of another kind.
template <class T>
T* as(cfg_item* item, uint32_t kind)
{
    return item && item->type() == kind ? dynamic_cast<T*>(item) : nullptr;
}

} // namespace

// Whether Reset applies depends on the copy, so each handler that changes a copy ends here,
// directly or through refresh_editor.
void CDialogConfigSettings::update_reset()
{
    if (QWidget* reset = GetDlgItem(IDC_RESET))
        reset->setEnabled(settings_reset_enabled(current_));
}

// Fills the controls of the current item's kind but does not show or hide any; swap_editors must
// have done that for this kind. Text typed but not yet set is overwritten.
void CDialogConfigSettings::refresh_editor()
{
    if (!current_)
        return;
    // Null for an item that holds no value. The cases below that use v are all value kinds, so
    // they rely on type() matching the class.
    const auto* v = dynamic_cast<const cfg_item_value*>(current_);
    const bool enabled = v && v->is_enabled();
    switch (current_->type()) {
    case CIT_const:
        item<QLineEdit>(IDC_CONST_VALUE)->setText(qs(v->text()));
        break;
    case CIT_check: {
        // Checking one radio button unchecks the other, because the two share a parent.
        const bool copy = static_cast<const cfg_item_check*>(v)->copy;
        auto* yes = item<QRadioButton>(IDC_ENABLE);
        auto* no = item<QRadioButton>(IDC_DISABLE);
        (copy ? yes : no)->setChecked(true);
        yes->setEnabled(enabled);
        no->setEnabled(enabled);
        break;
    }
    case CIT_edit: {
        const auto* e = static_cast<const cfg_item_edit*>(v);
        auto* box = item<QLineEdit>(IDC_EDIT);
        // The limit goes first, since setText cuts to the limit in force. One of 5 left by the
        // previous item would turn "Computer" into "Compu".
        box->setMaxLength(int(e->max_length));
        box->setText(qs(e->edit_text()));
        box->setReadOnly(!enabled);
        item<QPushButton>(IDC_SET)->setEnabled(enabled);
        break;
    }
    case CIT_enum: {
        const auto* e = static_cast<const cfg_item_enum*>(v);
        auto* combo = item<QComboBox>(IDC_ENUM);
        combo->clear();
        // An override replaces the whole list by its one text, so no option can be chosen while it
        // is set.
        if (!e->display_override.empty()) {
            combo->addItem(qs(e->display_override), QVariant::fromValue(0u));
            combo->setCurrentIndex(0);
        } else {
            // If no option has the copy's value, the index stays -1 and the box shows no choice;
            // the copy itself is not changed.
            int selected = -1;
            for (const cfg_enum_option& o : e->options) {
                combo->addItem(qs(o.text), QVariant::fromValue(o.value));
                if (o.value == e->copy)
                    selected = combo->count() - 1;
            }
            combo->setCurrentIndex(selected);
        }
        combo->setEnabled(enabled);
        break;
    }
    case CIT_addr: {
        const auto* a = static_cast<const cfg_item_addr*>(v);
        auto* addr = item<QLineEdit>(IDC_ADDR);
        auto* port = item<QLineEdit>(IDC_PORT);
        addr->setText(qs(a->edit_text()));
        // Port 0 means that none is set and shows as an empty box, not as "0".
        port->setText(a->port_copy ? QString::number(a->port_copy) : QString());
        addr->setReadOnly(!enabled);
        port->setReadOnly(!enabled);
        item<QPushButton>(IDC_SET)->setEnabled(enabled);
        break;
    }
    case CIT_color:
        refresh_colors(static_cast<const cfg_item_color*>(v)->copy, enabled);
        break;
    case CIT_custom:
        item<QLineEdit>(IDC_CUSTOM_VALUE)->setText(qs(v->text()));
        item<QPushButton>(IDC_SET_CUST)->setEnabled(enabled);
        break;
    default:
        break; // groups and labels have no editor
    }
    update_reset();
}

// Keeps the fixed colours in front and at most one extra entry behind them, at position fixed.
// With 16 fixed colours they take positions 0 to 15 and the extra one 16. An extra colour adds
// that entry or overwrites its data, and a fixed colour removes it. This comes before the
// selection, which may point to the extra entry.
void CDialogConfigSettings::refresh_colors(uint32_t copy, bool enabled)
{
    CcComboBox* list = colors();
    const int fixed = int(settings_fixed_colors.size());
    const settings_color_choice choice = settings_color_choice_of(copy);
    if (choice.extra && list->count() == fixed)
        list->addItem(qs(lng_text(IDD_CONFIG_SETTINGS, IDC_COLORS, 0)), QVariant::fromValue(copy));
    else if (choice.extra)
        list->setItemData(fixed, QVariant::fromValue(copy));
    else if (list->count() > fixed)
        list->removeItem(fixed);
    list->setCurrentIndex(choice.select);
    list->setEnabled(enabled);
    item<QPushButton>(IDC_CUSTOM_COLOR)->setEnabled(enabled);
}

// Loads the copy afresh from the stored setting, which drops the edit, then rewrites the row and
// the editor from it.
void CDialogConfigSettings::OnReset()
{
    auto* v = dynamic_cast<cfg_item_value*>(current_);
    if (!v)
        return;
    v->load();
    refresh_row();
    refresh_editor();
}

// Parses the boxes of an edit or address item into its copy. An error leaves the typed text in
// place for correction.
void CDialogConfigSettings::OnSet()
{
    // Cleared first, because kinds without a box return early and can_leave must not see the error
    // of an earlier Set.
    last_set_error_ = 0;
    uint32_t box = 0;
    if (auto* e = as<cfg_item_edit>(current_, CIT_edit)) {
        last_set_error_ = e->parse(ui_wide_to_utf8(item<QLineEdit>(IDC_EDIT)->text()));
        box = IDC_EDIT;
    } else if (auto* a = as<cfg_item_addr>(current_, CIT_addr)) {
        bool addr_failed = false;
        last_set_error_ = a->parse(ui_wide_to_utf8(item<QLineEdit>(IDC_ADDR)->text()),
                                   ui_wide_to_utf8(item<QLineEdit>(IDC_PORT)->text()), addr_failed);
        // parse reports which of the two boxes it refused. The choice matters only on an error,
        // when the balloon points there.
        box = addr_failed ? IDC_ADDR : IDC_PORT;
    } else {
        return update_reset();
    }
    if (last_set_error_ == 0)
        refresh_row();
    else
        balloon_.ShowError(box, last_set_error_);
    update_reset();
}

// The radio buttons already show the new choice, so only the row and Reset need an update.
void CDialogConfigSettings::OnYesNo(bool yes)
{
    auto* c = as<cfg_item_check>(current_, CIT_check);
    if (!c)
        return;
    c->copy = yes;
    refresh_row();
    update_reset();
}

void CDialogConfigSettings::OnEnumChanged(int index)
{
    auto* e = as<cfg_item_enum>(current_, CIT_enum);
    auto* combo = item<QComboBox>(IDC_ENUM);
    if (!e || index < 0 || index >= combo->count())
        return;
    // The value comes from the entry's data, not from its position: the third option may well
    // stand for a value other than 2.
    e->copy = combo->itemData(index).toUInt();
    refresh_row();
    update_reset();
}

void CDialogConfigSettings::OnColorChanged(int index)
{
    auto* c = as<cfg_item_color>(current_, CIT_color);
    CcComboBox* list = colors();
    if (!c || index < 0 || index >= list->count())
        return;
    // The list stays as it is: a seventeenth entry chosen away from keeps
    // its place until the editor is refreshed.
    c->copy = list->item_colour(index);
    refresh_row();
    update_reset();
}

void CDialogConfigSettings::OnCustomColor()
{
    auto* c = as<cfg_item_color>(current_, CIT_color);
    if (!c)
        return;
    // The program's own chooser, with its custom-colour part always open.
    QColorDialog chooser(gdi_color(c->copy), this);
    chooser.setOption(QColorDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted)
        return;
    // Unlike OnColorChanged, this refreshes the editor too, because the chosen colour may lie
    // outside the fixed ones and then needs the extra entry.
    c->copy = gdi_colorref(chooser.selectedColor());
    refresh_row();
    refresh_editor();
}

void CDialogConfigSettings::OnOpen()
{
    // Only the program's own folders and files, as local paths: never a
    // shell or the web opener.
    if (auto* c = as<cfg_item_const>(current_, CIT_const))
        ui_open_local_folder(c->text());
}

// When edit() returns false nothing has changed, and the row and the editor are left alone.
void CDialogConfigSettings::OnSetCustom()
{
    auto* c = as<cfg_item_custom>(current_, CIT_custom);
    if (!c || !c->is_enabled())
        return;
    if (c->edit()) {
        refresh_row();
        refresh_editor();
    }
}

// Gives a double click the kind's quickest action. Groups and disabled items ignore it; edit,
// address and enum items are only selected.
void CDialogConfigSettings::OnDoubleClick(QTreeWidgetItem* row)
{
    auto* v = dynamic_cast<cfg_item_value*>(settings_row_item(row));
    if (!v || v->type() == CIT_group || !v->is_enabled())
        return;
    // The handlers below act on current_ and not on the clicked row, so the two must be the same
    // item first.
    if (current_ != v)
        select_item(v);
    switch (v->type()) {
    case CIT_const:
        OnOpen();
        break;
    case CIT_check: {
        auto* c = static_cast<cfg_item_check*>(v);
        c->copy = !c->copy;
        refresh_row();
        // No radio button was clicked here, so the editor has to be brought in line with the
        // flipped copy.
        refresh_editor();
        break;
    }
    case CIT_color:
        OnCustomColor();
        break;
    case CIT_custom:
        OnSetCustom();
        break;
    default:
        break;
    }
}
