/*
 * Turns a peer's options, flag bits and VPN domain into rows and texts that a window can show as
 * they are. The options are first merged with the defaults, and the merged domain name then picks
 * the record in the domain map from which status, mode and address rows follow. A missing peer,
 * options record or domain ends the work early with the later rows left hidden or not applicable.
 * The details functions derive their texts from the same inputs separately, so their cases have to
 * stay in step with the rows that offer the links. Nothing is stored between calls.
 */
#include "client2/ui/peer_window/peer_settings_rows.h"

#include "client2/shared/shared_peer_cfg.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/text/str_utils.h"
#include "client2/ui/text/text_cache.h"
#include "client2/ui/text/text_fill.h"
#include "client2/ui/model/ui_model_rw.h"
#include "common/text_forms.h"

#include <arpa/inet.h>

namespace {

// VPN domain states.
enum : uint8_t {
    VPN_disabled = 5,
    VPN_disabling = 6,
    VPN_down = 7,
    VPN_opening = 8,
    VPN_setting_up = 9,
    VPN_config_err = 10,
    VPN_up = 11,
};

peer_row na_row()
{
    peer_row r;
    r.text = cached_text(IDS_CFG_VAL_NA);
    return r;
}

row_colour own_or_default(bool overridden) { return overridden ? row_colour::normal : row_colour::muted; }

// The result points into the map, so it is good only while that entry stays there; null means no
// domain has this name.
const ui_domain* find_domain(const ui_domain_map& domains, const std::string& name)
{
    auto it = domains.find(name);
    return it == domains.end() ? nullptr : it->second.get();
}

std::string ip6_text(const std::array<uint8_t, 16>& a)
{
    // INET6_ADDRSTRLEN has room for the longest IPv6 text with its terminating zero; a failed
    // conversion gives an empty text.
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, a.data(), buf, sizeof buf) ? buf : "";
}

// Starts from the look of a problem, red with image and link, which the working and unknown states
// take back. A state added here needs its case in peer_status_details_text too, or its link would
// have no text. `d` must not be null.
void fill_status(peer_row& r, const ui_domain* d)
{
    r.colour = row_colour::red;
    r.image = r.link = true;
    switch (d->kind) {
    // A domain being disabled still counts as working, so it gets no link, just as the details
    // function gives 0 for it.
    case VPN_disabling:
    case VPN_up:
        r.text = cached_text(IDS_VPN_STA_OK);
        r.colour = row_colour::normal;
        r.image = r.link = false;
        return;
    case VPN_down:
    case VPN_config_err:
        r.text = cached_text(IDS_VPN_STA_ERROR);
        return;
    case 1:
    case 2:
    case 3:
    case 4:
    case VPN_disabled:
    case VPN_opening:
    case VPN_setting_up:
        r.text = cached_text(IDS_VPN_STA_DISABLED);
        return;
    default:
        // A state the engine does not name: nothing to explain.
        r.text = cached_text(IDS_CFG_VAL_NA);
        r.colour = row_colour::normal;
        r.image = r.link = false;
        return;
    }
}

void fill_addresses(peer_settings_view& v, const peer& p, const shared_peer_cfg& e)
{
    v.address_rows = true;
    // One warning marks one row: the alias when it is set, since that is then the address in
    // force, else the address. With an alias and a warning, the alias turns red while the address
    // keeps its normal colour but still carries the details link.
    const bool warning = p.status_bits & PF_address_warnings;
    const bool alias = e.mask & PC_alias;
    v.alias.image = alias && warning;
    v.alias.colour = alias && warning ? row_colour::red : row_colour::normal;
    v.address.image = !alias && warning;
    v.address.colour = !alias && warning ? row_colour::red : row_colour::normal;
    v.address.link = warning;
    v.alias.link = true;

    // This reads the domain the peer points to, not the one the caller found by name; a null
    // pointer counts as not roaming.
    const bool own_roaming = p.domain && p.domain->roaming;
    v.address2.shown = false;
    if ((p.bits & PB_ipv6) && !own_roaming) {
        // PB_ipv6_only matters only together with PB_ipv6; on its own the IPv4 address is shown.
        if (p.bits & PB_ipv6_only) {
            v.address.text = ip6_text(p.vip6_addr);
        } else {
            v.address.text = ip4_to_text(p.vip4_addr);
            v.address2.text = ip6_text(p.vip6_addr);
            v.address2.shown = true;
        }
    } else {
        v.address.text = ip4_to_text(p.vip4_addr);
    }
    v.alias.text = alias ? ip4_to_text(e.alias_addr) : cached_text(IDS_NOT_SET);
}

// The address under which the model's peers reach `q`: its alias when its
// options set one, else its VPN address.
uint32_t address_in_force(const peer& q)
{
    if (q.pc && (q.pc->mask & PC_alias))
        return q.pc->alias_addr;
    return q.vip4_addr;
}

} // namespace

std::string peer_effective_domain(const shared_peer_cfg& own, const shared_peer_cfg& defaults)
{
    // Must give the same name as the merge in peer_settings_rows, or the status row and its
    // balloon would speak of different domains.
    return (own.mask & PC_domain) ? own.domain : defaults.domain;
}

peer_settings_view peer_settings_rows(const peer* p, const shared_peer_cfg& defaults, const ui_domain_map& domains,
                                      bool managed)
{
    peer_settings_view v;
    v.address.shown = v.address2.shown = false;
    v.alias.shown = false;
    if (!p || !p->pc) {
        v.traffic = v.auth = v.enc = v.zip = v.domain = v.status = v.mode = na_row();
        return v;
    }
    // The colours below test the masks of the merged record, so these must still tell the peer's
    // own settings from inherited ones.
    const shared_peer_cfg e = peer_effective_options(defaults, *p->pc);
    if (p->bits & PB_mobile) {
        v.auth = v.enc = v.zip = na_row();
    } else {
        v.auth.text = strutils_auth_text(int(e.auth_type));
        v.auth.colour = own_or_default(e.mask & PC_auth);
        v.enc.text = strutils_enc_text(e.sa_options);
        v.enc.colour = own_or_default(e.sa_mask & SA_enc_mask);
        v.zip.text = strutils_zip_text(e.sa_options);
        v.zip.colour = own_or_default(e.sa_mask & SA_zip_mask);
        v.auth.link = v.enc.link = v.zip.link = !managed;
    }
    v.traffic.text = strutils_filter_text(e.block_mask);
    v.traffic.colour = own_or_default(e.mask & PC_block);
    v.traffic.link = !managed;
    v.domain.text = strutils_domain_name_text(e.domain);

    const ui_domain* d = find_domain(domains, e.domain);
    // Without a record there is no mode or subnet to show, so the mode's label goes too and the
    // address rows stay off.
    if (!d) {
        v.status.text = cached_text(IDS_VPN_STA_EXIST);
        v.status.colour = row_colour::red;
        v.status.image = v.status.link = true;
        v.mode_label = false;
        v.mode.shown = false;
        return v;
    }
    fill_status(v.status, d);
    v.mode.text = cached_text(d->cfg.l2 ? IDS_VPN_MODE_L2 : IDS_VPN_MODE_L3);
    if (p->status_bits & PF_mode_mismatch) {
        v.mode.colour = row_colour::red;
        v.mode.image = v.mode.link = true;
    }
    // Addresses are shown only for a layer 3 domain that is not roaming.
    if (!d->roaming && !d->cfg.l2) {
        v.address.shown = v.alias.shown = true;
        fill_addresses(v, *p, e);
    }
    return v;
}

uint32_t peer_status_details_text(const peer& p, const shared_peer_cfg& defaults, const ui_domain_map& domains)
{
    if (!p.pc)
        return 0;
    const ui_domain* d = find_domain(domains, peer_effective_domain(*p.pc, defaults));
    if (!d)
        return IDS_VPN_E_DOMAIN;
    switch (d->kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case VPN_disabled:
    case VPN_opening:
    case VPN_setting_up:
        return IDS_VPN_E_DISABLED;
    case VPN_down:
        return IDS_VPN_E_DOWN;
    case VPN_config_err:
        return IDS_VPN_E_CONFIG;
    default:
        return 0;
    }
}

uint32_t peer_mode_details_text(const peer& p)
{
    if (!(p.status_bits & PF_mode_mismatch))
        return 0;
    return p.rvpn_l2 ? IDS_VPN_E_PEER_L2 : IDS_VPN_E_PEER_L3;
}

std::string peer_address_warning(const peer& p, const ui_peer_map& peers, const ui_domain_map& domains)
{
    const uint32_t f = p.status_bits;
    if (!p.pc || !(f & PF_address_warnings))
        return {};
    // Looked up by the peer's `vpn_domain`, not by its merged options; the record supplies the
    // mask for the subnet text below.
    const ui_domain* d = find_domain(domains, p.vpn_domain);
    if (!d)
        return {};
    // The order of the tests is the priority: flags 0x1800000 hold both 0x800000 and 0x1000000,
    // and the text for 0x800000 is returned.
    if (f & 0x100000)
        return cached_text(IDS_VPN_E_BAD_IP);
    if (f & 0x80000) {
        std::string name = "??";
        const uint32_t mine = address_in_force(p);
        for (const auto& [id, q] : peers) {
            // The peer is told from the others by its pointer, so `p` must be the object in
            // `peers`; a copy would match its own entry and be named as the conflict.
            if (q.get() != &p && address_in_force(*q) == mine) {
                name = q->nickname;
                break;
            }
        }
        return text_fill(cached_text(IDS_VPN_E_CONFLICT), name);
    }
    if (f & 0x800000)
        return text_fill(cached_text(IDS_VPN_E_REM_IP), strutils_subnet_text(p.rvpn_ip4, d->cfg.mask));
    if (f & 0x1000000)
        return cached_text(IDS_VPN_E_BAD_SUBNET);
    if (f & 0x2000000)
        return cached_text(IDS_VPN_E_IP_MISMATCH);
    return {};
}

peer_settings_view peer_settings_rows(const peer* p, const shared_peer_cfg& defaults, const ui& u, bool managed)
{
    return peer_settings_rows(p, defaults, ui_model_rw::domains(u), managed);
}

uint32_t peer_status_details_text(const peer& p, const shared_peer_cfg& defaults, const ui& u)
{
    return peer_status_details_text(p, defaults, ui_model_rw::domains(u));
}

std::string peer_address_warning(const peer& p, const ui& u)
{
    return peer_address_warning(p, ui_model_rw::peers(u), ui_model_rw::domains(u));
}
