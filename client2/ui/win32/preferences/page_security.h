#pragma once

// CDialogConfigSecurity (template IDD_CONFIG_SECURITY): the Preferences
// window's Security page. It edits one setting, "Block new network members
// by default", the inverse of Tun.AutoTrust (read at construction, stored
// by OnOK into the settings object that the window edits), and lists the
// public keys that the engine keeps for peers: this computer's own row
// first, then one row per stored key in byte order of the peer ids
// (client2/ui/preferences/key_list_model.h), with the peer's label, the trust and the
// fingerprint. It fills the list by paging enum_peer_keys and asking
// get_peer_key for each listed id, and keeps it current from the key
// answers and events. The key menu copies a fingerprint, removes keys from
// the engine's store (del_peer_key, the rows going at once) and sets their
// trust (set_peer_key); these act at once, whatever becomes of the window.
// One that the engine could not save comes back as stored: the core then
// asks for the stored record, which places the row again. GUI thread only.

#include "client2/ui/preferences/key_list_model.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/preferences/dialog_page.h"

#include <QPointer>

#include <vector>

class QMenu;
class QTreeWidget;
struct shared_config;

enum : uint32_t {
    IDD_CONFIG_SECURITY = 237,
    IDC_BLOCK_BY_DEFAULT = 1123,
    IDC_KEYS = 1124,
};

class CDialogConfigSecurity final : public CDialogPage, public ui_cb {
    Q_OBJECT
public:
    // `edited` is the settings object that the Preferences window edits.
    CDialogConfigSecurity(ui& u, shared_config& edited, QWidget* sheet);
    ~CDialogConfigSecurity() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_get_peer_key(uint8_t rc, const std::string& id, const peer_key& rec) override;
    void on_enum_peer_keys(uint8_t rc, uint32_t first, const std::set<std::string>& ids) override;
    void on_ev_set_peer_key(const std::string& id, const peer_key& rec) override;
    void on_ev_del_peer_key(const std::string& id) override;

    // The key menu for the selected rows, translated and marked; the caller
    // owns it. Null when it cannot be loaded.
    QMenu* BuildKeyMenu();
    // Carries out a command of the key menu on the selected rows.
    void OnKeyCommand(uint32_t id);
    // The right click at `pos` (the list's viewport): the menu over a row.
    void OnKeyMenu(const QPoint& pos);

    int block = 0;
    const key_list_model& model() const { return model_; }
    QTreeWidget* list() const;
    // The selected rows, ascending.
    std::vector<size_t> selected_rows() const;

private:
    void place(const std::string& id, const peer_key& rec);
    void insert_row(size_t index);
    void refresh_row(size_t index);
    void delete_row(size_t index);
    // Each column as wide as its longest cell, within the list's width.
    void FitColumns();
    void end_menu();
    void set_trust(uint8_t trust);

    ui& u_;
    shared_config& edited_;
    key_list_model model_;
    ui_listen listen_;
    QPointer<QMenu> open_menu_;
};
