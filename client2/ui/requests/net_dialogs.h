#pragma once

// The rules of the create-network and join-network dialogs, apart from
// their windows (client2/ui/win32/requests/dialog_create_net.h, dialog_join_net.h):
// the checks in the order the dialogs run them, the two requests written
// byte for byte, the answers worded, the stay-open rule, and the address a
// link of the create dialog's info text opens. Plain functions; the senders
// run on the GUI thread.

#include <cstdint>
#include <optional>
#include <string>

#include "client2/shared/password_limits.h"
#include "client2/shared/secret_record.h"
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/lng_ids.h"
#include "common/msg.h"

class ui;

// Templates, controls and texts of the two dialogs.
enum : uint32_t {
    IDD_JOIN_NET = 144,
    IDD_CREATE_NET = 145,
    IDD_NET_PASS = 245, // the network password dialog lends its label text

    IDC_NAME = 1012,
    IDC_LABEL1 = 1013,
    IDC_TEXT1 = 1014,
    IDC_LABEL2 = 1016,
    IDC_LABEL3 = 1018,
    IDC_LABEL4 = 1020,
    IDC_LABEL5 = 1022,
    IDC_LABEL6 = 1024,
    IDC_PASS = 1032,
    IDC_PASS2 = 1036, // the confirmation edit, which has no symbol of its own
    IDC_TEXT2 = 1097,

    // The other results of the engine's table (client2/shared/net_results.h).
};

// The longest name or id the edits take, and the shortest name. A
// password's edits take net_password_max bytes (client2/shared/password_limits.h),
// as the command line does.
constexpr size_t net_text_max = 64;
constexpr size_t net_name_min = 4;

// The account bits (Bits2) that allow creating and joining in managed mode.
constexpr uint32_t net_create_bit = 0x4;
constexpr uint32_t net_join_bit = 0x8;

// Checks, first failure first: the name has 4 to 64 code units; the
// password and its confirmation are equal (exactly); the password is not
// empty.
dlg_check create_net_check(const std::u16string& name, const std::u16string& password,
                           const std::u16string& confirmation);
// The network id has 4 to 64 code units; the password is not checked (its
// edit takes no more than net_password_max bytes).
dlg_check join_net_check(const std::u16string& id);

// The requests, written into `m` and sealed: create_net (5) with the name
// and the password, join_net (6) with the id, the password (may be empty)
// and the request flag.
void create_net_request(secret_msg& m, const std::string& name, const std::string& password);
void join_net_request(secret_msg& m, const std::string& id, const std::string& password, uint8_t request_flag);

// Write, log ("ipc: sending create_net, [name]") and queue the request on
// the ui's engine link; the message and the UTF-8 password are wiped.
void ui_ipc_send_create_net(ui& u, const std::u16string& name, const std::u16string& password);
void ui_ipc_send_join_net(ui& u, const std::u16string& id, const std::u16string& password, uint8_t request_flag);

// The answers: 1 ends with IDOK, 167 with ID_ATTACH_NEEDED; create words
// every other code at the name; join asks about a membership request on 231
// (dlg_answer::act::other) and words 24 at the password (by whether one was
// given) and the rest at the id. Each code of the engine's result table is
// worded by its meaning there, the same as the command-line client's; only a
// code outside the table is the dialog's "error" text.
dlg_answer create_net_answer(uint8_t result);
dlg_answer join_net_answer(uint8_t result, bool password_empty);

// The address that a link of the create dialog's lower info text opens: the
// redirect address followed by the link's target. Only an http or https
// address is opened, so that neither a language file nor the state record
// can make a link start a program or open a local file; null (logged)
// otherwise. The dialog shows its explanation for a link without a target
// and never asks for one.
std::optional<std::string> net_create_link_url(const std::string& redirect_base, const std::string& target);
