/*
 * Grades each peer in the model by its state number, its warning bits and its best link, adding at
 * most one entry per peer to the details. The walk copies a peer into a peer_row before the
 * progress call, and the switch then works on that copy alone. The level decides the ending: green
 * finishes without the collected details. The peer test words its own tunnel warnings with
 * tunnel_warning_text too, so a change to that table or its separators shows in both tests.
 */
#include "client2/ui/win32/diagnosis/dt_tunnels.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/model/ui_model.h"

#include <vector>

namespace {

// Warning bits of a peer's tunnel, in the order they are worded.
constexpr uint32_t warn_tun_blocked = 1u << 14;

struct warning_word {
    uint32_t bit;
    uint32_t text;
};

// Table order, not bit order, sets the order of the texts: 0x4001 has bits 14 and 0, and gives
// TUN_BLOCKED before AUTH_MISMATCH. A bit without an entry, such as bit 5, adds no text.
constexpr warning_word warning_words[] = {
    {1u << 14, IDS_DT_TUNNELS_WARN_TUN_BLOCKED},      {1u << 15, IDS_DT_TUNNELS_WARN_TUN_ZOMBI},
    {1u << 0, IDS_DT_TUNNELS_WARN_AUTH_MISMATCH},     {1u << 1, IDS_DT_TUNNELS_WARN_AUTH_LOC_FAILED},
    {1u << 2, IDS_DT_TUNNELS_WARN_AUTH_REM_FAILED},   {1u << 3, IDS_DT_TUNNELS_WARN_AUTH_UNKNOWN_RSA},
    {1u << 4, IDS_DT_TUNNELS_WARN_AUTH_CHANGED_RSA},  {1u << 8, IDS_DT_TUNNELS_WARN_TUN_AUTO_BLOCKED},
    {1u << 12, IDS_DT_TUNNELS_WARN_TUN_ENC_MISMATCH}, {1u << 13, IDS_DT_TUNNELS_WARN_TUN_ZIP_MISMATCH},
    {1u << 16, IDS_DT_TUNNELS_WARN_VPN_DOM_DISABLED}, {1u << 17, IDS_DT_TUNNELS_WARN_VPN_DOM_DOWN},
    {1u << 18, IDS_DT_TUNNELS_WARN_VPN_DOM_ERROR},    {1u << 19, IDS_DT_TUNNELS_WARN_VPN_DOM_DUPE_IP},
    {1u << 20, IDS_DT_TUNNELS_WARN_VPN_DOM_BAD_IP},   {1u << 21, IDS_DT_TUNNELS_WARN_VPN_WRONG_MODE},
    {1u << 22, IDS_DT_TUNNELS_WARN_VPN_WRONG_LOC_IP}, {1u << 23, IDS_DT_TUNNELS_WARN_VPN_WRONG_REM_IP},
    {1u << 24, IDS_DT_TUNNELS_WARN_VPN_WRONG_SUBNET}, {1u << 25, IDS_DT_TUNNELS_WARN_VPN_IP_MISMATCH},
};

// What the walk needs of one peer, taken before its progress call.
struct peer_row {
    std::string id;
    std::string nickname;
    uint32_t state = 0;
    uint32_t warnings = 0;
    bool usable_link = false;
    bool shares_online_network = false;
};

peer_row row_of(const win32_peer& p)
{
    peer_row r;
    r.id = p.id;
    r.nickname = p.nickname;
    r.state = p.state;
    r.warnings = p.status_bits;
    // A best link of kind 0 counts as no link; the pointer is tested first because it may be null.
    r.usable_link = p.tunnel.best && p.tunnel.best->kind != 0;
    // One shared network where this client is online is enough, so the walk stops there. Both
    // pointers are tested before the online field is read.
    for (const auto& [net_id, m] : p.members) {
        if (m && m->n && m->n->online == 1) {
            r.shares_online_network = true;
            break;
        }
    }
    return r;
}

// The length of the longest prefix of `s` with at most `max` characters
// that ends on a character boundary (UTF-8).
size_t cut_at_characters(const std::string& s, size_t max)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them means each character is
        // counted once, at its first byte.
        if ((uint8_t(s[i]) & 0xC0) == 0x80)
            continue;
        // Compares before it counts, so it stops at the first byte of the character after the last
        // one allowed. For "aéb" and max 2, 'a' is at 0, 'é' at 1 and 2, and the result is 3,
        // which keeps 'é' whole.
        if (chars++ == max)
            return i;
    }
    return s.size();
}

} // namespace

std::string tunnel_warning_text(uint32_t bits)
{
    std::string text;
    for (const warning_word& w : warning_words) {
        if (bits & w.bit)
            text += diag_text_en(w.text) + "\n\t";
    }
    return text;
}

void add_peer_line(std::string& details, const std::string& nickname, const std::string& client_id,
                   const std::string& text)
{
    std::string line = " " + (nickname.empty() ? client_id : nickname) + " " + text + "\n";
    // The limit covers the whole line, with its leading space and name. For a shorter line the cut
    // equals its size, and resize changes nothing.
    line.resize(cut_at_characters(line, peer_line_max));
    details += line;
}

std::string DTTunnels::test_name() const
{
    return diag_text_en(IDS_DT_TUNNELS_TESTNAME);
}

void DTTunnels::run()
{
    cb->set_name(test_name());
    std::string details = diag_text_en(IDS_DT_TUNNELS_DETAILS_1) + ":\n";
    std::vector<std::string> ids;
    u_.for_each_peer([&](const win32_peer& p) { ids.push_back(p.id); });
    for (const std::string& id : ids) {
        auto* found = u_.find_peer(id);
        if (!found)
            continue;
        const peer_row r = row_of(*found);
        cb->set_progress(diag_text_en(IDS_DT_TUNNELS_CHECK) + ": " + r.id);
        auto line = [&](const std::string& text) { add_peer_line(details, r.nickname, r.id, text); };
        switch (r.state) {
        case 0:
            line(diag_text_en(IDS_DT_TUNNELS_DETAILS_2));
            raise(DIAG_yellow);
            break;
        case 1:
            // An offline peer is a finding only if it shares a network where this client is
            // online; otherwise it adds no line and leaves the level alone.
            if (r.shares_online_network) {
                line(diag_text_en(IDS_DT_TUNNELS_DETAILS_3));
                raise(DIAG_yellow);
            }
            break;
        case 2:
            line(diag_text_en(IDS_DT_TUNNELS_DETAILS_4));
            raise(DIAG_yellow);
            break;
        case 3:
            // Red whatever the warnings are; they only extend the text.
            line(diag_text_en(IDS_DT_TUNNELS_DETAILS_5) + tunnel_warning_text(r.warnings));
            raise(DIAG_red);
            break;
        case 4:
        case 5:
            // Warnings come first, and the link is looked at only when there are none. 0x4001
            // contains warn_tun_blocked and is red, 0x0001 is yellow, and no warnings with a
            // usable link adds nothing.
            if (r.warnings) {
                line(tunnel_warning_text(r.warnings));
                raise(r.warnings & warn_tun_blocked ? DIAG_red : DIAG_yellow);
            } else if (!r.usable_link) {
                line(diag_text_en(IDS_DT_TUNNELS_DETAILS_6));
                raise(DIAG_red);
            }
            break;
        default:
            break;
        }
    }
    cb->set_result(result);
    // The details hold their heading even when no peer was reported, so the level has to tell
    // whether there is something to show.
    if (result == DIAG_green)
        cb->finish(diag_text(IDS_DT_FIN_OK), "", true);
    else
        cb->finish(diag_text_en(IDS_DT_TUNNELS_FIN_1_A), details, true);
}
