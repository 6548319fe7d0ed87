/*
 * Turns template text into item lists and item lists into text. Parsing looks up names in
 * lbl_macro_table and gives each macro item a reference to its row; rendering calls that row's
 * function with the peer and the statistics windows and joins the results. Every render function
 * accepts a null peer and then returns an empty text or "-". lbl_command_argv puts each word of a
 * command through the same parsing and rendering.
 */
#include "client2/ui/model/lbl_template.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/model/ui_stats.h"
#include "common/text_forms.h"
#include "netlib2/ip6.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t bits_vip6_on = 0x20;   // the peer has a virtual IPv6 address
constexpr uint32_t bits_vip6_only = 0x80; // ... and is reached by it

std::string r_id(const peer* p, const stats_windows&) { return p ? p->id : std::string(); }

std::string r_nick(const peer* p, const stats_windows&)
{
    if (!p)
        return {};
    return p->nickname.empty() ? std::string("...") : p->nickname;
}

// Rule of the statistics macros: "-" unless the peer has a link and so a
// best link; "n/a" for a result without value.
bool has_stats(const peer* p) { return p && p->state >= 4 && p->tunnel.best; }

// The format must hold exactly one conversion, for an int64_t. The longest value has 20
// characters, so 32 bytes leave room for the short units used here.
std::string value_text(int64_t v, const char* format)
{
    if (v == stats_none)
        return "n/a";
    char text[32];
    snprintf(text, sizeof text, format, v);
    return text;
}

std::string speed_text(int64_t v) { return v == stats_none ? std::string("n/a") : ui_format_speed(v); }

std::string r_ping(const peer* p, const stats_windows& w)
{
    if (!has_stats(p))
        return "-";
    const peer_stats& t = p->tunnel;
    // The calculation for the windows in w has to run first; best->rtt is read after it. The loss
    // and speed functions keep the same order.
    t.calc_rtt(w);
    return value_text(t.best->rtt, "%" PRId64 " ms");
}

std::string r_rx(const peer* p, const stats_windows&)
{
    if (!p)
        return "-";
    // A peer is enough here, with or without a link. The count starts at the base: a total of 5000
    // with a base of 2000 is formatted as 3000 bytes.
    return ui_format_bytes(int64_t(p->tunnel.stats.payload_in.total - p->tunnel.base_payload_in));
}

std::string r_tx(const peer* p, const stats_windows&)
{
    if (!p)
        return "-";
    return ui_format_bytes(int64_t(p->tunnel.stats.payload_out.total - p->tunnel.base_payload_out));
}

std::string r_loss(const peer* p, const stats_windows& w, bool in)
{
    if (!has_stats(p))
        return "-";
    const peer_stats& t = p->tunnel;
    t.calc_loss(w);
    return value_text(in ? t.best->loss_in : t.best->loss_out, "%" PRId64 " %%");
}

std::string r_speed(const peer* p, const stats_windows& w, bool in)
{
    if (!has_stats(p))
        return "-";
    const peer_stats& t = p->tunnel;
    t.calc_speed(w);
    return speed_text(in ? t.best->speed_in : t.best->speed_out);
}

std::string r_rx_loss(const peer* p, const stats_windows& w) { return r_loss(p, w, true); }
std::string r_tx_loss(const peer* p, const stats_windows& w) { return r_loss(p, w, false); }
std::string r_rx_speed(const peer* p, const stats_windows& w) { return r_speed(p, w, true); }
std::string r_tx_speed(const peer* p, const stats_windows& w) { return r_speed(p, w, false); }

std::string r_vip4(const peer* p, const stats_windows&)
{
    if (!p)
        return {};
    // An alias address of 0 means there is none; any other replaces the peer's own address and is
    // marked with a star.
    uint32_t alias = peer_alias_addr(*p);
    return alias ? "*" + ip4_to_text(alias) : ip4_to_text(p->vip4_addr);
}

std::string r_vip6(const peer* p, const stats_windows&) { return p ? ip6_to_text(p->vip6_addr.data()) : std::string(); }

std::string r_vip(const peer* p, const stats_windows& w)
{
    if (!p)
        return {};
    // The bit 0x80 counts only together with 0x20: bits of 0xA0 show the IPv6 address alone, 0x20
    // shows both joined by " / ", and 0x80 by itself shows IPv4. A domain with ipv4_peers() shows
    // IPv4 whatever the bits.
    if (!(p->bits & bits_vip6_on) || (p->domain && p->domain->ipv4_peers()))
        return r_vip4(p, w);
    if (p->bits & bits_vip6_only)
        return r_vip6(p, w);
    return r_vip4(p, w) + " / " + r_vip6(p, w);
}

std::string r_ipalias(const peer* p, const stats_windows&)
{
    uint32_t alias = p ? peer_alias_addr(*p) : 0;
    return alias ? "*" + ip4_to_text(alias) : std::string("-");
}

std::string r_ip(const peer* p, const stats_windows&) { return p ? ip4_to_text(p->vip4_addr) : std::string(); }

} // namespace

// Macro items refer to these rows directly, so the table must outlive every parsed list. The row
// without a name ends the search loop in lbl_parse and has to stay last.
const lbl_macro_entry lbl_macro_table[] = {
    {"$ID", LBL_ident, r_id},
    {"$NICK", LBL_ident, r_nick},
    {"$PING", LBL_stats, r_ping},
    {"$RX", LBL_stats, r_rx},
    {"$RX_LOSS", LBL_stats, r_rx_loss},
    {"$RX_SPEED", LBL_stats, r_rx_speed},
    {"$TX", LBL_stats, r_tx},
    {"$TX_LOSS", LBL_stats, r_tx_loss},
    {"$TX_SPEED", LBL_stats, r_tx_speed},
    {"$VIP", LBL_ident, r_vip},
    {"$VIP4", LBL_ident, r_vip4},
    {"$VIP6", LBL_ident, r_vip6},
    {"$IPALIAS", LBL_ident, r_ipalias},
    {"$IP", LBL_ident, r_ip},
    {nullptr, 0, nullptr},
};

const lbl_help_entry lbl_macro_help[] = {
    {"$ID", 538},       {"$NICK", 539},    {"$PING", 540},     {"$RX", 541},       {"$RX_LOSS", 542},
    {"$RX_SPEED", 543}, {"$TX", 544},      {"$TX_LOSS", 545},  {"$TX_SPEED", 546}, {"$VIP", 547},
    {nullptr, 0},
};

void lbl_list_clear(lbl_list& list) { list.clear(); }

void lbl_parse(lbl_list& list, const std::string& text)
{
    lbl_list_clear(list);
    // s is where the literal text not yet stored begins, p the position being examined; the text
    // between them becomes one item when a macro or the end is reached.
    size_t s = 0;
    size_t p = 0;
    while (p < text.size()) {
        const lbl_macro_entry* match = nullptr;
        size_t match_len = 0;
        if (text[p] == '$') {
            for (const lbl_macro_entry* e = lbl_macro_table; e->name; ++e) {
                size_t n = strlen(e->name);
                // Because a longer match replaces a shorter one, the row order does not matter: at
                // "$RX_LOSS" the row "$RX" matches with 3 characters, then "$RX_LOSS" takes over
                // with 8.
                if (n > match_len && text.compare(p, n, e->name) == 0) {
                    match = e;
                    match_len = n;
                }
            }
        }
        if (!match) {
            ++p;
            continue;
        }
        // In "$NICK - $VIP" the second macro is found with s at 5 and p at 8, which stores " - ".
        // Two adjacent macros have s equal to p and get no empty item between them.
        if (s < p)
            list.push_back(std::make_unique<lbl_string>(text.substr(s, p - s)));
        list.push_back(std::make_unique<lbl_macro>(*match));
        p += match_len;
        s = p;
    }
    if (s < text.size())
        list.push_back(std::make_unique<lbl_string>(text.substr(s)));
}

std::string lbl_render(const lbl_list& list, const peer* p, const stats_windows& w)
{
    std::string out;
    out.reserve(16 * list.size());
    for (const auto& item : list)
        out += item->render(p, w);
    return out;
}

bool lbl_uses(const lbl_list& list, uint8_t kinds)
{
    for (const auto& item : list) {
        if (item->uses(kinds))
            return true;
    }
    return false;
}

std::string lbl_help_text(const char* name)
{
    for (const lbl_help_entry* e = lbl_macro_help; e->name; ++e) {
        if (strcmp(e->name, name) == 0)
            return lng_text(1, e->text_id, 0);
    }
    // Macros without a help row, such as "$VIP4" and "$IP", end up here.
    return {};
}

std::vector<std::string> lbl_command_argv(const std::string& command, const peer* p, const stats_windows& w)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's length, so that a pair of quotes with nothing inside still counts
    // as a word.
    bool in_word = false;
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        // Tested before the plain quote, so an escaped quote joins the word without changing the
        // quoted state.
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
            word += '"';
            in_word = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word)
                words.push_back(std::move(word));
            // The word may just have been moved from, which leaves its content unspecified;
            // clearing makes it usable again.
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The last word has no blank behind it. A quote left open simply runs to the end of the
    // command.
    if (in_word)
        words.push_back(std::move(word));

    std::vector<std::string> argv;
    argv.reserve(words.size());
    lbl_list items;
    // One word gives one argument: for a nickname "a b", the command "ping $NICK" yields "ping"
    // and "a b", two arguments and not three.
    for (const std::string& w0 : words) {
        lbl_parse(items, w0);
        argv.push_back(lbl_render(items, p, w));
    }
    return argv;
}
