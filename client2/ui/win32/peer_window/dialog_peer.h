#pragma once

// CDialogPeer (template IDD_PEER): the modeless "Peer Properties" window of
// one remote peer: its label and client id above two tab pages, the status
// page (dialog_peer_status.h) and the settings page
// (dialog_peer_settings.h). The main window's map of peer windows
// (peer_windows.h) makes one per peer through its main_dialogs entry and
// owns it. The window listens to the `ui` itself: its peer's changes
// refresh it (UpdatePeer) and so do the peer's statistics (UpdateStats),
// which it asks the engine for while it is open.
//
// The window keeps only the peer's client id and looks the peer up at each
// use. Escape and the close box take it out of the main window's map and
// free it; the main window frees it by destroying the object. Its place is
// saved in the peer's UI state once its moves have settled. GUI thread
// only.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/window_settle.h"

#include <cstdint>
#include <string>

class CDialogPeerSettings;
class CDialogPeerStatus;
class CxTabCtrl;
class QMenu;
class main_window_ops;
class ui;
class win32_peer;


class CDialogPeer final : public ui_dialog, public peer_window, public ui_cb {
    Q_OBJECT
public:
    enum : uint32_t {
        IDD_PEER = 151,
        IDC_TAB = 1037,
        IDC_PEER_FRAME = 1038,
        IDC_PEER_ID = 1041,
        IDC_LABEL_LINK = 1138,
        IDC_PEER_LABEL = 1142,
        IDI_PEER_CONNECTED = 132,
        IDI_PEER_DISCONNECTED = 140,
    };

    // `taskbar`: Gui.PeerTaskbar. The main window is the parent.
    CDialogPeer(ui& u, main_window_ops& main, const std::string& peer_id, bool taskbar);
    ~CDialogPeer() override;

    bool OnInitDialog() override;
    // Enter does nothing; Escape closes as the close box does.
    void OnOK() override {}
    void OnCancel() override;

    // Refreshes it from the model (null: the peer is gone).
    void UpdatePeer(win32_peer* p);
    // Refreshes its title and live statistics.
    void UpdateStats(win32_peer* p);
    void ShowToFront() override;
    void ShowInTaskbar(bool on) override;

    // The label menu: built and marked for the peer (null when the peer is
    // gone), and what choosing a command does. OnLabelLink tracks it at the
    // link.
    QMenu* BuildLabelMenu();
    void OnLabelCommand(uint32_t cmd);
    void OnLabelLink();

    // Shows the page behind the selected tab.
    void OnTabChange();

    // Its peer's changes and statistics; a peer that leaves while the
    // engine is online takes the window along (its owner's part), offline
    // the window shows the peer gone.
    void on_model_changed(const std::vector<model_change>& list) override;
    void on_peer_stats(win32_peer* p) override;

    const std::string& peer_id() const { return m_peer; }
    CxTabCtrl* tabs() const { return tabs_; }
    CDialogPeerStatus* status_page() const { return status_; }
    CDialogPeerSettings* settings_page() const { return settings_; }
    QWidget* current_page() const { return current_; }
    bool connected_icon() const { return connected_; }
    // The icon resource shown now (132 or 140; 0 before the first).
    uint32_t icon_id() const { return icon_id_; }
    window_settle& settle() { return settle_; }
    main_window_ops& main() { return main_; }

private:
    win32_peer* find_peer() const;
    void set_icon(bool connected);
    void save_place();
    bool managed() const;

    ui& u_;
    main_window_ops& main_;
    const std::string m_peer;
    const bool taskbar_;
    CxTabCtrl* tabs_ = nullptr;
    CDialogPeerStatus* status_ = nullptr;
    CDialogPeerSettings* settings_ = nullptr;
    QWidget* current_ = nullptr;
    bool connected_ = false;
    uint32_t icon_id_ = 0;
    window_settle settle_;
    ui_listen listen_;
};
