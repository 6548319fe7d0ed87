#pragma once

// CDialogPeerSettings (template IDD_PEER_SETTINGS): the peer window's
// second page: the connection options in force for the peer (traffic
// filter, authentication, encryption, compression), each in the window's
// text colour when the peer's own record sets it and muted when it comes
// from the defaults, and the peer's VPN placement (domain, its status, the
// mode, the peer's address and VPN alias). The options change through
// their menus and the alias through its dialog; each change goes to the
// engine at once (set_peer_cfg). The page listens to the `ui` so that it
// follows changes made anywhere. GUI thread only.

#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/cx_tab_page.h"

#include <cstdint>
#include <string>

class CDialogPeer;
class QMenu;


class CDialogPeerSettings final : public CxTabPage, public ui_cb {
    Q_OBJECT
public:
    enum : uint32_t {
        IDD_PEER_SETTINGS = 152,
        IDC_TRAFFIC_LINK = 1058,
        IDC_ALIAS_ADDR_LINK = 1178,
        IDC_ADDR_PEER_LINK = 1176,
        IDC_STATUS_LINK = 1186,
        IDC_MODE_LINK = 1175,
        IDC_ADDR_WARNING = 1087,
        IDC_ALIAS_WARNING = 1092,
    };

    CDialogPeerSettings(ui& u, const std::string& peer_id, CDialogPeer* window);
    ~CDialogPeerSettings() override;

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Every row again from the model; null: the peer is gone.
    void UpdatePage(win32_peer* p);

    // An option menu: built and marked for the peer (null when the peer or
    // its options are gone), and what choosing a command does (nothing for
    // the marked one, except "Password..."). OnOptionLink tracks the menu
    // at its link.
    QMenu* BuildOptionMenu(peer_opt_menu m);
    void OnOptionCommand(peer_opt_menu m, uint32_t cmd);
    void OnOptionLink(peer_opt_menu m);
    void OnAliasLink();
    // The address warning's balloon at the control.
    void ShowAddressWarning(uint32_t control_id);
    // The pointer entered a warning image of the address rows.
    void OnHover(uint32_t image_id);

    CxBalloon& balloon() { return balloon_; }

    void on_set_state(const shared_state& previous) override;
    void on_ev_set_config(const shared_config& previous) override;
    void on_peer_cfg_changed(const std::string& peer_id) override;
    void on_ev_set_domain(ui_domain* d, bool created) override;
    void on_ev_del_domain(ui_domain* d) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    win32_peer* find_peer() const;
    void refresh();
    void OnLink(uint32_t control_id);
    void on_domain_event(const ui_domain* d);
    void send(const shared_peer_cfg& pc);
    bool managed() const;

    ui& u_;
    const std::string peer_;
    CDialogPeer* window_;
    CxBalloon balloon_;
    ui_listen listen_;
};
