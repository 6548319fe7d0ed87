#pragma once

// CDialogAliasAddress: asks for a peer's IPv4 alias address. The peer
// settings page opens it modally over itself with the current alias and
// the peer's own virtual address, and after IDOK stores `alias` in the
// peer's settings (0: no alias). Set takes the edit's address when
// alias_address_parse does (client2/ui/requests/alias_address.h), else shows
// "Wrong IP address" with what is wrong and what the edit takes, and stays
// open; Reset gives 0; Cancel, Escape and the
// close box end it with IDCANCEL and `alias` untouched. A line above the
// edit names the peer (`peer_name`, set by the caller) and what the address
// does. It sends nothing. GUI thread only.

#include <cstdint>
#include <string>

#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogAliasAddress final : public ui_dialog {
    Q_OBJECT
public:
    CDialogAliasAddress(QWidget* parent, uint32_t alias, uint32_t own);

    bool OnInitDialog() override;

    // Host order; read back after IDOK.
    uint32_t alias = 0;
    const uint32_t own = 0;
    std::string peer_name; // UTF-8

private:
    void OnSet();
    void OnReset();
    void disable_buttons();
};

enum : uint32_t {
    IDD_IPADDR_SET = 639,
    IDC_ALIAS_EDIT = 1218,
    IDC_SET = 1109,
    IDC_RESET = 1111,
};
