#pragma once

// CDialogNetAccess (template IDD_NET_ACCESS): who may join a network that
// this client administers: the global lock, the join password and manual
// approval, filled from the network's bits and enabled by its permissions
// (net_access_dialogs.h). A set_network for its network refills the boxes,
// unsaved changes included; "Set Password..." runs CDialogNetPassword. OK
// sends set_net_bits and ends at once, without waiting for an answer. The
// dialog ends with IDCANCEL, sending nothing, when the network is gone at
// opening or at OK, is removed, or loses this client's access permission,
// or when the session leaves online or enters the managed mode 2. GUI
// thread only.

#include <string>

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogNetAccess final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    CDialogNetAccess(ui& u, const std::string& network_id, QWidget* parent);
    ~CDialogNetAccess() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_set_state(const shared_state& previous) override;
    void on_set_network(win32_network* n, bool created) override;
    void on_del_network(win32_network* n) override;

    const std::string& network_id() const { return network_id_; }

private:
    // The boxes from the network's bits, the lock by its permission, then
    // the enabling rule.
    void Fill(const win32_network& n);
    void EnableControls();
    void OnSetPassword();

    ui& u_;
    std::string network_id_;
    ui_listen listen_;
};
