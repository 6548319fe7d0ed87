#pragma once

// CDialogNetPassword (template IDD_NET_PASS): a new password for a network
// that this client administers, typed twice (net_pass_check). OK sends
// set_net_pass and ends at once; the password takes effect whatever the
// access dialog that opened it does next. It ends with IDCANCEL, sending
// nothing, when the network is gone at opening or at OK, is removed, or
// loses this client's password permission, or when the session leaves
// online or enters the managed mode 2. GUI thread only.

#include <string>

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogNetPassword final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    CDialogNetPassword(ui& u, const std::string& network_id, QWidget* parent);
    ~CDialogNetPassword() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_set_state(const shared_state& previous) override;
    void on_del_network(win32_network* n) override;

    std::u16string network_text; // the network id, shown read-only
    std::u16string password;
    std::u16string confirmation;

    const CxBalloon& balloon() const { return balloon_; }

private:
    ui& u_;
    std::string network_id_;
    ui_listen listen_;
    CxBalloon balloon_;
};
