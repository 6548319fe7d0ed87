#pragma once

// The rules of the network access, network password and password prompt
// dialogs, apart from their windows (client2/ui/win32/requests/dialog_net_access.h,
// dialog_net_password.h, dialog_set_password.h): the access bits from the
// check boxes, which boxes are enabled, the two requests written byte for
// byte with their log lines, the network password's checks, and when each
// dialog must close. Plain functions; the senders and the model lookups run
// on the GUI thread.

#include <cstdint>
#include <string>

#include "client2/shared/password_limits.h"
#include "client2/ui/requests/account_dialogs.h" // IDC_CONFIRM, shared with the login dialogs
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/net_dialogs.h"
#include "common/msg.h"

class ui;
class win32_network;

enum : uint32_t {
    IDD_SET_PASS = 233,
    IDD_NET_ACCESS = 244,

    IDC_SHOW_PASS = 1098,
    IDC_LOCK = 1143,
    IDC_SET_PASS = 1145,
    IDC_APPROVE = 1147,
    IDC_NET_TEXT = 1149, // the network's id, read-only

};

// A network's access bits, and the mask that set_net_bits always sends.
enum : uint32_t {
    NET_locked = 0x10,   // no new members are accepted
    NET_password = 0x20, // a password is required to join
    NET_approve = 0x40,  // new members are approved by hand
    NET_access_mask = 0x70,
};
// This client's permissions on a network.
enum : uint32_t {
    NET_perm_password = 0x8, // may set the network password
    NET_perm_access = 0x10,  // may change the access bits
};

// The prompt's edit takes this many code units: the engine keeps a peer's
// password of up to 1,024 bytes, more than their UTF-8 can take.
constexpr size_t set_password_max = 256;

// The prompt's check where the password goes into the engine's settings
// file, whose values hold at most `max_bytes` (cfg_secret_max) bytes of
// UTF-8; 0: no check. Its text is a format that the prompt fills with the
// limit (password_too_long_words).
dlg_check set_password_check(const std::u16string& text, size_t max_bytes);

// The access bits of the three boxes, disabled ones included.
uint32_t net_access_bits(bool lock, bool password, bool approve);

// Which controls are enabled: the lock by the access permission; while it
// is checked the three others are disabled, otherwise the password and
// approval boxes follow the access permission and the set-password button
// the password permission.
struct net_access_enabled {
    bool lock = false;
    bool password = false;
    bool set_password = false;
    bool approve = false;
    friend bool operator==(const net_access_enabled&, const net_access_enabled&) = default;
};
net_access_enabled net_access_enabling(uint32_t perm, bool lock_checked);

// The network of that id when the model holds it with an entry, else null.
win32_network* net_lookup(ui& u, const std::string& id);

// The network dialogs stay open while the network is there, this client
// has `perm_bit` on it, the session is online and the managed-mode bits of
// Bits2 are not 2.
bool net_dialog_stays_open(ui& u, const std::string& id, uint32_t perm_bit);
// The password prompt closes in managed mode (either low bit of Bits2).
bool set_password_stays_open(uint32_t bits2);

// set_net_bits (21): the network id, the access bits and the mask 0x70,
// both u32 big-endian. set_net_pass (20): the network id and the password,
// written into `m` and sealed.
bytes set_net_bits_request(const std::string& id, uint32_t bits);
void set_net_pass_request(secret_msg& m, const std::string& id, const std::string& password);

// Write, log ("ipc: sending set_net_bits, [id] 0x00000070 0x00000070" and
// "ipc: sending set_net_pass, [id]") and queue on the ui's engine link; the
// password's UTF-8 copy and the message are wiped.
void ui_ipc_send_set_net_bits(ui& u, const std::string& id, uint32_t bits);
void ui_ipc_send_set_net_pass(ui& u, const std::string& id, const std::u16string& password);

// Password and confirmation equal (exactly), then not empty.
dlg_check net_pass_check(const std::u16string& password, const std::u16string& confirmation);
