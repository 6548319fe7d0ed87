#pragma once

// CDialogSetNick (template IDD_SET_NICK): changes the client name that the
// engine announces to the servers. Both edits open with the current name
// from the session state; OK refuses an empty new name with a balloon and
// otherwise sends set_nickname, unchanged names included, and ends with IDOK
// at once (the new name comes back with the next state event). It follows
// no engine events. GUI thread only.

#include <string>

#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class ui;

class CDialogSetNick final : public ui_dialog {
    Q_OBJECT
public:
    CDialogSetNick(ui& u, QWidget* parent);
    ~CDialogSetNick() override;

    bool OnInitDialog() override;
    void OnOK() override;

    std::u16string current_name;
    std::u16string new_name;

    const CxBalloon& balloon() const { return balloon_; }

private:
    ui& u_;
    CxBalloon balloon_;
};
