/*
 * Turns the model's peer and link data into texts, colours and flags that a window can draw as
 * they are. The status rows only read the peer, while the counter rows also write to it: they run
 * its calculations and may correct its counter bases. Those bases are what peer_counters_reset
 * moves, so a reset never touches the engine's totals. A row marked as a link leads to
 * peer_status_balloon_of, which looks at the same status bits again to choose the explanation.
 */
#include "client2/ui/peer_window/peer_rows.h"

#include "client2/ui/text/str_utils.h"
#include "client2/ui/text/text_cache.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/model/ui_stats.h"
#include "common/log.h"

#include <cinttypes>
#include <cstdio>

namespace {

peer_row text_row(uint32_t id, row_colour c = row_colour::normal)
{
    peer_row r;
    r.text = cached_text(id);
    r.colour = c;
    return r;
}

peer_row dash_row()
{
    peer_row r;
    r.text = "-";
    return r;
}

peer_row connection_row(const peer& p)
{
    const bool has_links = !p.tunnel.links.empty();
    const uint32_t f = p.status_bits;
    // A best link of kind 0 counts as no tunnel, the same as no best link.
    const bool none = !p.tunnel.best || p.tunnel.best->kind == 0;
    peer_row r;
    if (f & PF_blocked)
        r.text = cached_text(IDS_TUN_BLOCKED);
    else if (none)
        r.text = cached_text(IDS_TUN_NONE);
    else
        r.text = strutils_tunnel_type_text(p.tunnel.best->kind);
    // A block is worth explaining even without a tunnel; a peer that simply has none gets no link.
    r.link = (f & PF_blocked) || !none;
    if (has_links && (p.state == 5 || (f & (PF_blocked | PF_failing))))
        r.colour = row_colour::red;
    // The colour above and the image use different bits: PF_blocked alone turns the row red but
    // shows no image, which needs state 5, a failing tunnel or an automatic block.
    r.image = has_links && (p.state == 5 || (f & (PF_failing | PF_auto_blocked)));
    return r;
}

peer_row auth_row(const peer& p)
{
    // Tested first, so a peer without PB_options never shows an authentication error or progress,
    // whatever its other fields hold.
    if (!(p.bits & PB_options))
        return text_row((p.bits & PB_mobile) ? IDS_MOBILE : IDS_AUTH_LEGACY, row_colour::red);
    if (p.status_bits & PF_auth_error) {
        peer_row r = text_row(IDS_AUTH_ERROR, row_colour::red);
        r.image = r.link = true;
        return r;
    }
    switch (p.tunnel.key_type) {
    case 1:
    case 2:
    case 3:
        return text_row(IDS_AUTH_PROGRESS);
    case 4:
        return text_row(IDS_AUTH_COMPLETE);
    // An unexpected key type asserts and leaves the row empty, so the other rows are still shown.
    default:
        ASSERT(false);
        return peer_row{};
    }
}

// Encryption or compression by the negotiated options.
peer_row option_row(const peer& p, bool enc)
{
    const uint32_t opt = p.tunnel.words[0];
    // No option bits yet means nothing was negotiated. That is shown as pending, except for a
    // mobile peer, where it is shown as not applicable.
    if (opt == 0)
        return text_row((p.bits & PB_mobile) ? IDS_CFG_VAL_NA : IDS_TUN_OPT_PEND);
    peer_row r;
    r.text = enc ? strutils_enc_text(opt) : strutils_zip_text(opt);
    const bool conflict = p.status_bits & (enc ? PF_enc_conflict : PF_zip_conflict);
    if (conflict) {
        r.colour = row_colour::red;
        r.link = true;
        r.image = p.bits & PB_options;
    }
    return r;
}

std::string percent_text(int64_t v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRId64 " %%", v);
    return buf;
}

} // namespace

peer_status_view peer_status_rows(const peer* p)
{
    peer_status_view v;
    // Below the tunnel state the tunnel fields are not consulted at all; a null peer gives the
    // same rows.
    if (!p || p->state < peer_state_tunnel) {
        v.connection = text_row(IDS_TUN_NONE);
        v.auth = v.enc = v.zip = v.vpn = dash_row();
        return v;
    }
    v.connection = connection_row(*p);
    v.auth = auth_row(*p);
    v.enc = option_row(*p, true);
    v.zip = option_row(*p, false);
    if (p->status_bits & PF_vpn_problems) {
        v.vpn = text_row(IDS_VPN_ERR, row_colour::red);
        v.vpn.image = v.vpn.link = true;
    } else {
        v.vpn = text_row(IDS_VPN_OK);
    }
    return v;
}

// Returns the count since the last reset. A total below the base means the counter started anew,
// so the base is dropped to 0 for good: total 1000 with base 400 gives 600, then total 50 gives 50
// and leaves the base at 0.
uint64_t counter_since(uint64_t total, uint64_t& base)
{
    if (total < base)
        base = 0;
    return total - base;
}

std::string peer_saving_text(uint64_t sent, uint64_t zipped)
{
    // Guards the division against zero and the subtraction against going below zero when the data
    // did not shrink.
    if (sent == 0 || zipped >= sent)
        return "0 %";
    // The quotient is rounded down, so the saving is rounded up: 1000 sent as 750 gives 25 %, and
    // 3 sent as 2 gives 100 - 66 = 34 %.
    return std::to_string(100 - zipped * 100 / sent) + " %";
}

peer_counter_view peer_counter_rows(peer* p, const stats_windows& w)
{
    peer_counter_view v;
    if (!p)
        return v;
    peer_stats& t = p->tunnel;
    // The bases are passed by reference and may be corrected here, which is why the peer is not
    // const.
    const uint64_t out = counter_since(t.stats.payload_out.total, t.base_payload_out);
    const uint64_t in = counter_since(t.stats.payload_in.total, t.base_payload_in);
    const uint64_t zout = counter_since(t.stats.wire_out.total, t.base_wire_out);
    const uint64_t zin = counter_since(t.stats.wire_in.total, t.base_wire_in);
    // Only payload counts decide whether a reset is offered; wire bytes alone do not.
    v.reset_link = out != 0 || in != 0;
    v.bytes_out = ui_format_bytes(int64_t(out));
    v.bytes_in = ui_format_bytes(int64_t(in));
    v.saving_out = peer_saving_text(out, zout);
    v.saving_in = peer_saving_text(in, zin);
    // The byte counts above stay visible without a tunnel, while the round trip, speed and loss
    // texts keep their initial values.
    if (p->state < peer_state_tunnel || !t.best)
        return v;
    const std::string na = cached_text(IDS_STAT_VAL_NA);
    // Each calculation comes before the fields of best that it concerns are read. stats_none is
    // kept apart from 0, which is a real measurement and is printed as a number.
    t.calc_rtt(w);
    v.rtt = t.best->rtt == stats_none ? na : std::to_string(t.best->rtt) + " ms";
    t.calc_speed(w);
    v.speed_out = t.best->speed_out == stats_none ? na : ui_format_speed(t.best->speed_out);
    v.speed_in = t.best->speed_in == stats_none ? na : ui_format_speed(t.best->speed_in);
    t.calc_loss(w);
    v.loss_out = t.best->loss_out == stats_none ? na : percent_text(t.best->loss_out);
    v.loss_in = t.best->loss_in == stats_none ? na : percent_text(t.best->loss_in);
    return v;
}

void peer_counters_reset(peer& p)
{
    peer_stats& t = p.tunnel;
    // The totals stay as they are; moving each base up to its total makes counter_since return 0
    // until more traffic is counted.
    t.base_payload_out = t.stats.payload_out.total;
    t.base_payload_in = t.stats.payload_in.total;
    t.base_wire_out = t.stats.wire_out.total;
    t.base_wire_in = t.stats.wire_in.total;
    for (auto& l : t.links) {
        l->base_wire_out = l->stats.wire_out.total;
        l->base_wire_in = l->stats.wire_in.total;
    }
}

tun_link_row tun_link_row_of(const peer_link& l)
{
    tun_link_row r;
    if (l.kind >= LINK_T_direct && l.kind <= LINK_T_server)
        r.type = strutils_tunnel_type_text(l.kind);
    else
        ASSERT(false && "type");
    r.state = strutils_link_state_text(l.state);
    r.proto = l.tcp ? "TCP" : "UDP";
    const std::string na = cached_text(IDS_CFG_VAL_NA);
    r.address = strutils_addr_port_text(l.remote_ip4, l.remote_port, &na);
    r.image = l.active ? 1 : 0;
    return r;
}

// May set base to 0 through counter_since, so pass the stored base itself and not a copy.
std::string tun_link_bytes_text(uint64_t total, uint64_t& base)
{
    return std::to_string(counter_since(total, base)) + " B";
}

ui_rect tun_links_place(const ui_rect& list, const ui_rect& win, const ui_rect* work)
{
    const int32_t w = list.width(), h = list.height();
    // The first choice is directly below the window with left edges aligned; without a work area
    // it is final.
    ui_rect r{win.left, win.bottom, win.left + w, win.bottom + h};
    if (!work)
        return r;
    // Too low, so the list goes above the window. With a window from 500 to 580, a list 100 high
    // and a work area ending at 600, the bottom would be 680, so the list takes 400 to 500.
    if (r.bottom > work->bottom)
        r = {win.left, win.top - h, win.left + w, win.top};
    if (r.left < work->left)
        r = {work->left, r.top, work->left + w, r.bottom};
    else if (r.right > work->right)
        r = {work->right - w, r.top, work->right, r.bottom};
    return r;
}

peer_status_balloon peer_status_balloon_of(peer_status_link link, const peer& p, uint32_t own_auth_type, bool managed)
{
    peer_status_balloon b;
    switch (link) {
    case peer_status_link::connection:
        // An automatic block is explained before state 5 is looked at. With neither, there is no
        // warning to give and the tunnel list is asked for instead.
        if (p.status_bits & PF_auto_blocked)
            b.text = IDS_TREE_W_AUTO_BLOCK;
        else if (p.state == 5)
            b = {IDS_TREE_W_GHOST, IDS_TREE_W_GHOST, false};
        else
            b.tunnel_list = true;
        return b;
    case peer_status_link::auth:
        // The whole masked value is compared, so a case matches only when its bit is the sole
        // error; a combination such as 2 and 8 gets the empty balloon of the default.
        switch (p.status_bits & PF_auth_error) {
        case 1:
            return {IDS_AUTH_E_BAD_TYPE, IDS_AUTH_E_BAD_TYPE, false};
        case 2:
        case 4:
            // The same two errors read differently by our own setting: type 1 is the RSA choice,
            // whose text does not depend on managed.
            if (own_auth_type == 1)
                return {IDS_AUTH_E_BAD_RSA, IDS_AUTH_E_BAD_RSA, false};
            // The managed texts offer no follow-up.
            return managed ? peer_status_balloon{IDS_AUTH_E_BAD_PSK2, IDS_AUTH_E_BAD_PSK2, false}
                           : peer_status_balloon{IDS_AUTH_E_BAD_PSK, IDS_AUTH_E_BAD_PSK, false};
        case 8:
            return managed ? peer_status_balloon{IDS_AUTH_E_NTRUST_RSA2, IDS_AUTH_E_NTRUST_RSA2, false}
                           : peer_status_balloon{IDS_AUTH_E_NTRUST_RSA, IDS_AUTH_E_NTRUST_RSA, false};
        case 16:
            return managed ? peer_status_balloon{IDS_AUTH_E_DIFF_RSA2, IDS_AUTH_E_DIFF_RSA2, false}
                           : peer_status_balloon{IDS_AUTH_E_DIFF_RSA, IDS_AUTH_E_DIFF_RSA, false};
        default:
            return b;
        }
    case peer_status_link::enc:
        // A peer without PB_options gets the legacy text, since a conflict of settings would not
        // be the right explanation for it.
        b.text = (p.bits & PB_options) ? IDS_ENC_E_CONFLICT : IDS_TUN_OPT_E_LEGACY;
        return b;
    case peer_status_link::zip:
        b.text = (p.bits & PB_options) ? IDS_ZIP_E_CONFLICT : IDS_TUN_OPT_E_LEGACY;
        return b;
    case peer_status_link::vpn:
        return {IDS_VPN_E_STATUS, IDS_VPN_E_STATUS, false};
    }
    return b;
}
