#pragma once

// The gateway settings dialog's second page, CDialogGwRemNet (template
// IDD_GATEWAY_REM_NET): the remote subnets that the gateway's LAN connects
// to, in a working list that Add, Edit (or a double click) and Remove
// change and that OnOK hands to the sheet's record; and CDialogSubnet
// (IDD_SUBNET, "Network Subnet"), the small modal dialog that edits one
// subnet against a copy of that list. GUI thread only.

#include "client2/shared/vpn_domain_cfg.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/preferences/dialog_page.h"

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class ui;

class CDialogSubnet final : public ui_dialog {
    Q_OBJECT
public:
    // `index` -1 (or past the end) for a new subnet.
    CDialogSubnet(std::vector<gw_subnet> list, int index, QWidget* parent);
    ~CDialogSubnet() override;

    bool OnInitDialog() override;
    void OnOK() override;

    // After IDOK: the list with the pair stored at index().
    const std::vector<gw_subnet>& list() const { return list_; }
    int index() const { return index_; }
    const CxBalloon& balloon() const { return balloon_; }

private:
    std::vector<gw_subnet> list_;
    int index_;
    CxBalloon balloon_;
};

class CDialogGwRemNet final : public CDialogPage {
    Q_OBJECT
public:
    CDialogGwRemNet(ui& u, const std::string& domain, vpn_domain_cfg& target, QWidget* sheet);
    ~CDialogGwRemNet() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void OnAdd();
    void OnEdit();
    void OnRemove();

    const std::vector<gw_subnet>& working() const { return working_; }
    QTreeWidget* list() const;
    // The subnet dialog running from this page, or null.
    CDialogSubnet* open_subnet() const { return open_; }
    // Asked after a subnet dialog has ended: true when the sheet is ending,
    // and its result is then dropped.
    std::function<bool()> sheet_ending;

    // The balloon at the list with its row selected, for a fault the sheet
    // found.
    void ShowError(uint32_t text, int row);
    const CxBalloon& balloon() const { return balloon_; }

private:
    // Runs the subnet dialog for `index`; whether it ended with IDOK and the
    // sheet goes on.
    bool run_subnet(CDialogSubnet& dlg);
    void set_row(int row, const gw_subnet& s);
    void update_buttons();

    ui& u_;
    std::string domain_;
    vpn_domain_cfg& target_;
    std::vector<gw_subnet> working_;
    CDialogSubnet* open_ = nullptr;
    CxBalloon balloon_;
};
