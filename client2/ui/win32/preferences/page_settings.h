#pragma once

// CDialogConfigSettings (template IDD_CONFIG_SETTINGS): the Preferences
// window's Settings page, the advanced form of its settings entry. It lists
// every item of the settings catalogue (client2/ui/preferences/settings_tree_build.h)
// in three columns (label, the modified mark "٭", value text) under bold
// group rows, and below the list shows the one editor that suits the
// selected item's kind (client2/ui/preferences/settings_editor.h). Editors change only
// the items' edit copies; OnOK, which the window calls when it is
// confirmed, stores every item into the settings object and then the
// authentication working value. can_leave refuses while an edit or address
// item, or one that a changed item enabled, holds a value its checks
// refuse; the balloon then points at the box. The "Basic settings" link
// clears Settings.Advanced, marks the state changed and calls the window's
// switch_mode.
//
// The list is a QTreeWidget (the view) with a delegate that draws group
// rows bold and disabled items muted; the tree of items is the model. The
// page is a ui_cb listener (load_ipv6's answer re-enables the IP mode item)
// from OnInitDialog until its window is destroyed, and the catalogue's
// custom items edit through it (cfg_item_page_cb: the password prompt and
// the peer-label dialog). Secrets (the proxy and peer passwords) show only
// masked and are never logged. GUI thread only.
//
// Constructor: beyond `ui&`, the page needs the process-wide settings and
// state objects as their program types (the catalogue binds the items to
// win32_config's fields and reads win32_state) and the installation folder
// (CUiApp::program_folder), shown read-only in the list.

#include <functional>
#include <string>

#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/settings_tree_build.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/preferences/dialog_page.h"

class CcComboBox;
class QFont;
class QTreeWidget;
class QTreeWidgetItem;
class win32_config;
class win32_state;

class CDialogConfigSettings final : public CDialogPage, public ui_cb, public cfg_item_page_cb {
    Q_OBJECT
public:
    // switch_mode: the Preferences window's mode switch, called by the link
    // back to the Basic page after it cleared Settings.Advanced.
    CDialogConfigSettings(ui& u, std::function<void()> switch_mode, win32_config& cfg, win32_state& sta,
                          std::string program_folder, QWidget* sheet);
    ~CDialogConfigSettings() override;

    bool OnInitDialog() override;
    void OnDestroy() override;

    // The built tree (empty until OnInitDialog); its mirror pointers
    // (splash, hide_offline, upnp, chat, update, encryption, compression)
    // are what switch_mode copies.
    settings_tree& tree() { return tree_; }
    // Redraws the item's row (the current item's when null) and the rows of
    // its dependents. Nothing for a group.
    void refresh_row(cfg_item* item = nullptr);
    // Puts the current item's copy into its editor.
    void refresh_editor();
    // Reset enabled when the current item is not a group, is modified and
    // is enabled.
    void update_reset();
    bool can_leave() override;
    void OnOK() override;

    void on_load_ipv6(uint8_t result) override;
    bool on_edit_password(std::string& password, uint32_t info) override;
    bool on_edit_label_format(std::string& connected, std::string& disconnected) override;

    // The editor row's buttons and choices, as the user presses them.
    void OnReset();
    void OnSet();
    void OnYesNo(bool yes);
    void OnEnumChanged(int index);
    void OnColorChanged(int index);
    void OnCustomColor();
    void OnOpen();
    void OnSetCustom();
    void OnDoubleClick(QTreeWidgetItem* row);
    void OnSwitchMode();

    // Makes the item's row the selected one (the item becomes current) and
    // scrolls it into view.
    void select_item(cfg_item* item);
    cfg_item* current() const { return current_; }
    QTreeWidget* list() const;
    CcComboBox* colors() const;
    CxBalloon& balloon() { return balloon_; }
    // The string id of the last Set's error, 0 when it succeeded.
    uint32_t last_set_error() const { return last_set_error_; }

private:
    void insert_rows();
    void on_row_selected(QTreeWidgetItem* row);
    void swap_editors(uint32_t from_kind, uint32_t to_kind);
    void redraw_row(cfg_item* item);
    void refresh_colors(uint32_t copy, bool enabled);

    ui& u_;
    std::function<void()> switch_mode_;
    win32_config& cfg_;
    win32_state& sta_;
    std::string program_folder_;
    settings_tree tree_;
    CxBalloon balloon_;
    ui_listen listen_;
    cfg_item* current_ = nullptr;
    uint32_t last_set_error_ = 0;
};
