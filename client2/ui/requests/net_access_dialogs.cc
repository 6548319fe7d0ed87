/*
 * Turns check boxes, permission bits and typed passwords into decisions and engine requests,
 * without touching a window. A check returns the control and text of the first failure, or nothing
 * when the input passes. Each sender has its request function write the message, logs it without
 * the password and hands it to the ui's engine link.
 */
#include "client2/ui/requests/net_access_dialogs.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_state.h"
#include "common/log.h"

uint32_t net_access_bits(bool lock, bool password, bool approve)
{
    uint32_t bits = 0;
    if (lock)
        bits |= NET_locked;
    if (password)
        bits |= NET_password;
    if (approve)
        bits |= NET_approve;
    return bits;
}

net_access_enabled net_access_enabling(uint32_t perm, bool lock_checked)
{
    net_access_enabled e;
    e.lock = (perm & NET_perm_access) != 0;
    // The other three flags keep their false defaults while the lock is checked. With perm 0x18
    // all four controls are enabled when it is unchecked, and just the lock when it is checked.
    if (!lock_checked) {
        e.password = e.approve = (perm & NET_perm_access) != 0;
        e.set_password = (perm & NET_perm_password) != 0;
    }
    return e;
}

win32_network* net_lookup(ui& u, const std::string& id)
{
    return u.find_network(id);
}

bool net_dialog_stays_open(ui& u, const std::string& id, uint32_t perm_bit)
{
    const win32_network* n = net_lookup(u, id);
    if (!n || !(n->perm & perm_bit))
        return false;
    return u.sta.state == STATE_online && (u.sta.bits2 & 0x3) != 2;
}

// Stricter than net_dialog_stays_open: low bits of 1 or 3 close this prompt too, not just 2.
bool set_password_stays_open(uint32_t bits2) { return (bits2 & 0x3) == 0; }

bytes set_net_bits_request(const std::string& id, uint32_t bits)
{
    bytes m;
    msg_put_u8(m, IPC_set_net_bits);
    msg_put_string(m, id);
    msg_put_u32(m, bits);
    msg_put_u32(m, NET_access_mask);
    return m;
}

void set_net_pass_request(secret_msg& m, const std::string& id, const std::string& password)
{
    msg_put_u8(m.b, IPC_set_net_pass);
    msg_put_string(m.b, id);
    m.put_secret(password);
    m.seal();
}

void ui_ipc_send_set_net_bits(ui& u, const std::string& id, uint32_t bits)
{
    log_printf("ipc: sending set_net_bits, [%s] 0x%08x 0x%08x\n", id.c_str(), bits, uint32_t(NET_access_mask));
    u.link.send(set_net_bits_request(id, bits));
}

void ui_ipc_send_set_net_pass(ui& u, const std::string& id, const std::u16string& password)
{
    std::string p = dlg_utf8(password);
    {
        secret_msg m;
        set_net_pass_request(m, id, p);
        log_printf("ipc: sending set_net_pass, [%s]\n", id.c_str());
        u.link.send(m.b);
    }
    dlg_wipe(p);
}

dlg_check net_pass_check(const std::u16string& password, const std::u16string& confirmation)
{
    // Two empty fields are equal and so get the empty-password error below; an empty password with
    // a filled confirmation is reported as a difference.
    if (password != confirmation)
        return dlg_error{IDC_CONFIRM, IDS_NET_PASS_E_DIFF};
    if (password.empty())
        return dlg_error{IDC_PASS, IDS_NET_PASS_E_EMPTY};
    return std::nullopt;
}

dlg_check set_password_check(const std::u16string& text, size_t max_bytes)
{
    // The limit counts UTF-8 bytes, not code units: three characters U+20AC are 3 units but 9
    // bytes.
    if (max_bytes && password_utf8_size(text) > max_bytes)
        return dlg_error{IDC_PASS, IDS_SET_PASS_E_LONG};
    return std::nullopt;
}
