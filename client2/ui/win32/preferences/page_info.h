#pragma once

// CDialogConfigInfo (template IDD_CONFIG_INFO): the Preferences window's
// Info page. It shows the program's version and the client id, set once at
// opening, and, following every state event, the client name, the account
// the client is attached to (or a pending attach request, in grey), and how
// the engine reaches the servers (client2/ui/preferences/page_info_view.h). Its
// "change..." link opens the client name dialog; its account link opens
// the attach dialog or withdraws a pending request (cli_attach with an
// empty account). It edits no setting. GUI thread only.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/preferences/dialog_page.h"

class CDialogConfigInfo final : public CDialogPage, public ui_cb {
    Q_OBJECT
public:
    CDialogConfigInfo(ui& u, QWidget* sheet);
    ~CDialogConfigInfo() override;

    bool OnInitDialog() override;
    void OnDestroy() override;
    void on_set_state(const shared_state& previous) override;

    void update_info();
    void OnNickLink();
    void OnAccountLink();

private:
    ui& u_;
    ui_listen listen_;
};
