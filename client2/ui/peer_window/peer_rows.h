#pragma once

// What the peer window's status page and its tunnel list show, as row
// models that the windows only apply: each row's text, colour, warning
// image and link; the traffic counters with their compression saving,
// speed, loss and round-trip time; the rows of the tunnel list and where
// that list opens; and what a "details..." link of the status page
// explains and what a click on its balloon then does. The texts are the
// language table's. GUI thread only (the model and the texts are).

#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/work_area.h"

#include <cstdint>
#include <string>

class peer;
struct peer_link;
struct stats_windows;

// The three colours of a value: the window's text colour, the muted colour
// of a value inherited from the defaults, and the red of a problem.
enum class row_colour : uint8_t { normal, muted, red };

// The red text of a problem (a COLORREF).
constexpr uint32_t row_red_colorref = 0x4040C0;

struct peer_row {
    std::string text;
    row_colour colour = row_colour::normal;
    bool image = false;   // the warning image beside the value
    bool link = false;    // the row's "details..." or "change..." link
    bool shown = true;    // the value itself
};

// Bits of a peer's first flag word (peer::status_bits) and second
// (peer::bits) that the pages read.
enum : uint32_t {
    PF_auth_error = 0xFF,         // the authentication error code
    PF_auto_blocked = 0x0100,     // the engine's limit of encrypted tunnels blocked it
    PF_enc_conflict = 0x1000,
    PF_zip_conflict = 0x2000,
    PF_blocked = 0x4000,
    PF_failing = 0x8000,
    PF_vpn_problems = 0x0FFF0000,
    PF_mode_mismatch = 0x200000,
    PF_address_warnings = 0x3880000,
    PB_mobile = 0x8,
    PB_ipv6 = 0x20,
    PB_ipv6_only = 0x80,
    PB_options = 0x20000000,      // the tunnel's options were negotiated
};

// The peer's connection state from which a tunnel is up.
constexpr uint32_t peer_state_tunnel = 4;

struct peer_status_view {
    peer_row connection;
    peer_row auth;
    peer_row enc;
    peer_row zip;
    peer_row vpn;
};

// The five rows; a null peer or one without a tunnel gives "none" and "-".
peer_status_view peer_status_rows(const peer* p);

struct peer_counter_view {
    bool reset_link = false;
    std::string bytes_out = "-", bytes_in = "-";
    std::string saving_out = "-", saving_in = "-";
    std::string speed_out = "-", speed_in = "-";
    std::string loss_out = "-", loss_in = "-";
    std::string rtt = "-";
};

// What a counter counts since its reset baseline. A baseline above the
// counter belongs to a tunnel or link that has gone (the engine's counters
// start again with a new one): it is dropped (set to 0) and the whole
// counter counts.
uint64_t counter_since(uint64_t total, uint64_t& base);

// The compression saving: "0 %" when nothing was sent or the compressed
// bytes are not fewer, else 100 - zipped x 100 / sent.
std::string peer_saving_text(uint64_t sent, uint64_t zipped);

// The counters of the page; the peer's dropped baselines are reset in it.
// The statistics of the best link are computed for `w` when asked.
peer_counter_view peer_counter_rows(peer* p, const stats_windows& w);

// The user's counter reset: the baselines of the peer and of each link
// take the current counters. The engine is not told.
void peer_counters_reset(peer& p);

// One row of the tunnel list. `image` is 1 for the active link, else 0.
struct tun_link_row {
    std::string type;
    std::string state;
    std::string proto;
    std::string address;
    int image = 0;
};

tun_link_row tun_link_row_of(const peer_link& l);
// "%lld B" of the bytes since the baseline (dropped as counter_since does).
std::string tun_link_bytes_text(uint64_t total, uint64_t& base);

// Where the tunnel list opens: its left edge at the peer window's, its top
// at the peer window's bottom, or its bottom at the peer window's top when
// it would leave the work area below; then moved right onto the work
// area's left edge or left until its right edge meets the area's. Without
// a work area only the first step. Its size stays.
ui_rect tun_links_place(const ui_rect& list, const ui_rect& peer_window, const ui_rect* work);

// The status page's five "details..." links.
enum class peer_status_link { connection, auth, enc, zip, vpn };

// What a details link does: the balloon's text (0: none), the text whose
// follow-up a click on the balloon runs (0: none), or the tunnel list at
// once. `own_auth_type` is the authentication method of the peer's own
// record.
struct peer_status_balloon {
    uint32_t text = 0;
    uint32_t last = 0;
    bool tunnel_list = false;
};

peer_status_balloon peer_status_balloon_of(peer_status_link link, const peer& p, uint32_t own_auth_type, bool managed);
