#pragma once

// CDialogGw (template IDD_GATEWAY, "Gateway Settings"): the settings of a
// gateway network's VPN domain on the client that is its gateway, on two
// tabs: the address pool (CDialogGwIpPool) and the remote subnets
// (CDialogGwRemNet). It keeps only the domain's name and looks the domain
// up whenever it needs it.
//
// A tab change is refused before it happens while the shown page's leave
// check fails. OK checks the shown page, has both pages store into a copy
// of the domain's record, and sends that copy with mod_domain; the model's
// record changes only when the engine confirms with ev_set_domain, so a
// record that the engine refuses is never shown as made. Since the engine
// refuses more than the pages check (zero addresses, a DNS suffix with
// other characters than letters, digits and dots, a remote subnet of
// address 0 or mask 0), OK first runs the engine's own check on the copy:
// a fault shows its balloon on its page and nothing is sent.
//
// The dialog ends with IDCANCEL, sending nothing, when the domain is gone
// (at opening, at OK, or by ev_del_domain) or the settings become managed;
// while a subnet dialog runs, once that dialog has ended. GUI thread only.

#include "client2/shared/vpn_domain_cfg.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/preferences/dialog_gateway_pool.h"
#include "client2/ui/win32/preferences/dialog_gateway_subnets.h"
#include "client2/ui/win32/preferences/dialog_page.h"
#include "client2/ui/win32/controls/ui_dialog.h"

#include <string>

class CxTabCtrl;

class CDialogGw final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    CDialogGw(ui& u, const std::string& domain, QWidget* parent);
    ~CDialogGw() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_set_state(const shared_state& previous) override;
    void on_ev_del_domain(ui_domain* d) override;

    CxTabCtrl* tabs() const;
    CDialogGwIpPool& pool_page() { return pool_; }
    CDialogGwRemNet& subnet_page() { return rem_net_; }
    const page_sheet& sheet() const { return sheet_; }

private:
    // The domain's model entry, or null when it is gone.
    ui_domain* domain() const;
    // Ends with IDCANCEL now, or once the running subnet dialog has ended.
    void cancel_when_free();

    ui& u_;
    std::string name_;
    vpn_domain_cfg record_; // what OK sends; a copy of the model's
    CDialogGwIpPool pool_;
    CDialogGwRemNet rem_net_;
    page_sheet sheet_;
    ui_listen listen_;
    bool ending_ = false;
};
