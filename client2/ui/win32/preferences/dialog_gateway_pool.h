#pragma once

// CDialogGwIpPool (template IDD_GATEWAY_IP_POOL): the gateway settings
// dialog's first page, how the gateway network's members get their IP
// settings: from the DHCP servers of the gateway's LAN (the box checked),
// or from a static pool with mask, default gateway, DNS suffix and up to
// two DNS servers, whose fields are enabled only while the box is clear.
// It loads the domain's record at opening; its leave check is the pool's
// validation (client2/ui/requests/gateway_settings.h), which shows the first fault
// in the page's error balloon; OnOK stores the valid fields into the record
// that the sheet sends. GUI thread only.

#include "client2/shared/vpn_domain_cfg.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/preferences/dialog_page.h"

#include <string>

class ui;

class CDialogGwIpPool final : public CDialogPage {
    Q_OBJECT
public:
    // `target` is the sheet's record, which OnOK writes.
    CDialogGwIpPool(ui& u, const std::string& domain, vpn_domain_cfg& target, QWidget* sheet);
    ~CDialogGwIpPool() override;

    bool OnInitDialog() override;
    bool can_leave() override;
    void OnOK() override;

    // The controls' values.
    gw_pool_fields fields() const;
    // The balloon at a field, for a fault the sheet found.
    void ShowError(uint32_t control, uint32_t text) { balloon_.ShowError(control, text); }
    const CxBalloon& balloon() const { return balloon_; }

private:
    void OnDhcp();
    void enable_fields(bool on);

    ui& u_;
    std::string domain_;
    vpn_domain_cfg& target_;
    CxBalloon balloon_;
};
