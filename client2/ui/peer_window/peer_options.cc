/*
 * Translates between a peer's option record and what the settings page shows. A group's bit in
 * mask says whether the peer overrides the default; the value fields mean something only while
 * that bit is set. peer_opt_apply and peer_opt_set_password write the codes that peer_opt_marked
 * reads back, so a code changed in one must change in the other. Encryption and compression share
 * one group and one options word, and sa_mask tells which of its bits are the peer's own.
 */
#include "client2/ui/peer_window/peer_options.h"

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/text/str_utils.h"
#include "common/log.h"

shared_peer_cfg peer_effective_options(const shared_peer_cfg& d, const shared_peer_cfg& own)
{
    shared_peer_cfg e = d;
    const uint32_t m = own.mask;
    if (m & PC_auth) {
        e.auth_type = own.auth_type;
        e.auth_pass = own.auth_pass;
    }
    if (m & PC_sa_opt) {
        // Bits under own.sa_mask come from the peer, the others from the defaults. With own
        // options 0x1, own mask 0x3 and defaults 0x6 the result is 0x1 | 0x4 = 0x5: the peer's
        // choice in the low two bits, the default above them.
        e.sa_options = (own.sa_options & own.sa_mask) | (d.sa_options & ~own.sa_mask);
        e.sa_mask = own.sa_mask;
    }
    if (m & PC_ka_tcp)
        e.ka_tcp_link = own.ka_tcp_link;
    if (m & PC_ka_udp)
        e.ka_udp_link = own.ka_udp_link;
    if (m & PC_ka_srv)
        e.ka_srv_link = own.ka_srv_link;
    if (m & PC_link_quality)
        e.link_rtt = own.link_rtt;
    if (m & PC_block)
        e.block_mask = own.block_mask;
    if (m & PC_domain)
        e.domain = own.domain;
    if (m & PC_log)
        e.log_traffic = own.log_traffic;
    if (m & PC_addr) {
        e.addr_type = own.addr_type;
        e.vpn_addr = own.vpn_addr;
    }
    if (m & PC_alias)
        e.alias_addr = own.alias_addr;
    // Set last and unconditionally, since the copy of the defaults brought their mask along;
    // callers can see from it which groups are overridden.
    e.mask = m;
    return e;
}

peer_opt_menu_def peer_opt_menu_of(peer_opt_menu m)
{
    switch (m) {
    case peer_opt_menu::traffic:
        return {MENU_POPUP_TUN_BLOCK, IDM_TUN_BLOCK, ID_TUN_BLOCK_DEFAULT, ID_TUN_ALLOW_ALL};
    case peer_opt_menu::auth:
        return {MENU_POPUP_TUN_AUTH, IDM_TUN_AUTH, ID_TUN_AUTH_DEFAULT, ID_TUN_AUTH_PSK};
    case peer_opt_menu::enc:
    case peer_opt_menu::zip:
        break;
    }
    // Encryption and compression leave the switch to share this popup and its command range, so a
    // command alone does not tell which of the two was meant; the menu value must travel with it.
    return {MENU_POPUP_TUN_OPT, IDM_TUN_OPT, ID_TUN_OPT_DEFAULT, ID_TUN_OPT_ANY};
}

namespace {

// The tunnel options field of a menu: its bits and the two choices' bits.
struct sa_field {
    uint32_t mask;
    uint32_t on;
    uint32_t off;
};

// Any menu other than enc gets the compression bits, so callers must pass only enc or zip.
sa_field field_of(peer_opt_menu m)
{
    return m == peer_opt_menu::enc ? sa_field{SA_enc_mask, 0x1, 0x2} : sa_field{SA_zip_mask, 0x4, 0x8};
}

uint32_t marked_sa(peer_opt_menu m, const shared_peer_cfg& own)
{
    const sa_field f = field_of(m);
    // The group bit alone is not enough: it may be set because of the other field, so this field's
    // bits in sa_mask must be set too.
    if (!(own.mask & PC_sa_opt) || (own.sa_mask & f.mask) == 0)
        return ID_TUN_OPT_DEFAULT;
    const uint32_t v = own.sa_options & f.mask;
    if (v == f.on)
        return ID_TUN_OPT_ON;
    if (v == f.off)
        return ID_TUN_OPT_OFF;
    // Both bits set means either choice is acceptable. Masking keeps the fields apart: options of
    // 0x5 mark "on" in both menus.
    if (v == f.mask)
        return ID_TUN_OPT_ANY;
    if (m == peer_opt_menu::enc)
        ASSERT(false && "p->pc->sa_opt & SA_enc_mask");
    else
        ASSERT(false && "p->pc->sa_opt & SA_zip_mask");
    return 0;
}

} // namespace

uint32_t peer_opt_marked(peer_opt_menu m, const shared_peer_cfg& own)
{
    switch (m) {
    case peer_opt_menu::traffic:
        if (!(own.mask & PC_block))
            return ID_TUN_BLOCK_DEFAULT;
        switch (own.block_mask) {
        case 0xFF:
            return ID_TUN_BLOCK_ALL;
        case 7:
            return ID_TUN_BLOCK_UNTRUSTED;
        case 1:
            return ID_TUN_BLOCK_UNSECURED;
        case 0:
            return ID_TUN_ALLOW_ALL;
        default:
            // A record may hold a filter value that no menu item stands for; then no item is
            // marked.
            return 0;
        }
    case peer_opt_menu::auth:
        if (!(own.mask & PC_auth))
            return ID_TUN_AUTH_DEFAULT;
        if (own.auth_type == 1)
            return ID_TUN_AUTH_RSA;
        if (own.auth_type == 2)
            return ID_TUN_AUTH_PSK;
        return 0;
    case peer_opt_menu::enc:
    case peer_opt_menu::zip:
        return marked_sa(m, own);
    }
    return 0;
}

namespace {

bool apply_block(uint32_t cmd, shared_peer_cfg& pc)
{
    uint32_t v = 0;
    switch (cmd) {
    case ID_TUN_BLOCK_DEFAULT:
        // Only the override bit goes; block_mask keeps its old value, which is ignored from then
        // on. Allowing all differs from this: it stores 0 and sets the bit, so it holds even where
        // the default blocks.
        pc.mask &= ~PC_block;
        return true;
    case ID_TUN_BLOCK_ALL:
        v = 0xFF;
        break;
    case ID_TUN_BLOCK_UNTRUSTED:
        v = 7;
        break;
    case ID_TUN_BLOCK_UNSECURED:
        v = 1;
        break;
    case ID_TUN_ALLOW_ALL:
        v = 0;
        break;
    default:
        return false;
    }
    pc.block_mask = v;
    pc.mask |= PC_block;
    return true;
}

bool apply_auth(uint32_t cmd, shared_peer_cfg& pc)
{
    switch (cmd) {
    case ID_TUN_AUTH_DEFAULT:
        pc.mask &= ~PC_auth;
        return true;
    case ID_TUN_AUTH_RSA:
        pc.auth_type = 1;
        pc.mask |= PC_auth;
        return true;
    // The password item lands here too and changes nothing, because a record must not switch to
    // type 2 before the password is known.
    default:
        return false;
    }
}

bool apply_sa(peer_opt_menu m, uint32_t cmd, shared_peer_cfg& pc)
{
    const sa_field f = field_of(m);
    switch (cmd) {
    case ID_TUN_OPT_DEFAULT:
        // The field's bits in sa_options may stay, as the merge and the mark both look at sa_mask
        // first.
        pc.sa_mask &= ~f.mask;
        break;
    case ID_TUN_OPT_ON:
        // The opposite bit is cleared first, or the field would read as "any": for encryption, 0x2
        // becomes 0x1 and not 0x3.
        pc.sa_options = (pc.sa_options & ~f.off) | f.on;
        pc.sa_mask |= f.mask;
        break;
    case ID_TUN_OPT_OFF:
        pc.sa_options = (pc.sa_options & ~f.on) | f.off;
        pc.sa_mask |= f.mask;
        break;
    case ID_TUN_OPT_ANY:
        pc.sa_options |= f.mask;
        pc.sa_mask |= f.mask;
        break;
    default:
        // Leaves before the group bit is recomputed, so a foreign command changes nothing at all.
        return false;
    }
    // The record overrides the tunnel options exactly while it sets a bit
    // of them.
    if (pc.sa_mask != 0)
        pc.mask |= PC_sa_opt;
    else
        pc.mask &= ~PC_sa_opt;
    return true;
}

} // namespace

bool peer_opt_apply(peer_opt_menu m, uint32_t cmd, shared_peer_cfg& pc)
{
    switch (m) {
    case peer_opt_menu::traffic:
        return apply_block(cmd, pc);
    case peer_opt_menu::auth:
        return apply_auth(cmd, pc);
    case peer_opt_menu::enc:
    case peer_opt_menu::zip:
        return apply_sa(m, cmd, pc);
    }
    return false;
}

void peer_opt_set_password(shared_peer_cfg& pc, const std::string& password)
{
    pc.mask |= PC_auth;
    pc.auth_type = 2;
    pc.auth_pass = password;
}

uint32_t peer_label_marked(uint32_t label_type)
{
    // Relies on the label commands being numbered consecutively from ID_LABEL_DEFAULT in the order
    // of the types: type 2 gives ID_LABEL_DEFAULT + 2.
    return label_type <= 3 ? ID_LABEL_DEFAULT + label_type : 0;
}
