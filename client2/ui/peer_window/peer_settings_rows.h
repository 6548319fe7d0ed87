#pragma once

// What the peer window's settings page shows, as a row model the page only
// applies: the four connection options coloured by whether the peer's own
// record overrides them, the VPN domain with its status and mode, and the
// peer's address and VPN alias with their warnings; and the texts of the
// page's three "details..." links. GUI thread only (the model and the
// texts are).

#include "client2/ui/lng_ids.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/model/ui_model.h"

#include <cstdint>
#include <string>

struct shared_peer_cfg;
class ui;

struct peer_settings_view {
    // Value and "change..." link of the four options.
    peer_row traffic, auth, enc, zip;
    peer_row domain;
    // Value, warning image and "details..." link.
    peer_row status;
    bool mode_label = true;
    peer_row mode;
    // The address and alias rows (labels, images, values, links) at all.
    bool address_rows = false;
    peer_row address;        // the first line, its warning image and link
    peer_row address2;       // the second line (IPv6 beside IPv4)
    peer_row alias;          // value, warning image, "change..." link
};

// The page for peer `p` (null: gone) with the settings' defaults, the
// model's VPN domains and whether the settings are managed.
peer_settings_view peer_settings_rows(const peer* p, const shared_peer_cfg& defaults, const ui_domain_map& domains,
                                      bool managed);

// The name of the domain the peer is placed in by its options in force.
std::string peer_effective_domain(const shared_peer_cfg& own, const shared_peer_cfg& defaults);

// The status link's balloon text by the effective domain's record; 0 for
// none (a domain that works).
uint32_t peer_status_details_text(const peer& p, const shared_peer_cfg& defaults, const ui_domain_map& domains);

// The mode link's balloon text; 0 without a mode mismatch.
uint32_t peer_mode_details_text(const peer& p);

// The address warning's text, the first of the five checks that applies;
// empty when the peer has no warning, no options record, or its domain is
// not among `domains`. A conflict names the first other peer in `peers`
// whose address in force is the same ("??" when none); both arguments are
// put in as plain text.
std::string peer_address_warning(const peer& p, const ui_peer_map& peers, const ui_domain_map& domains);

// The same over the `ui`'s model, for the windows.
peer_settings_view peer_settings_rows(const peer* p, const shared_peer_cfg& defaults, const ui& u, bool managed);
uint32_t peer_status_details_text(const peer& p, const shared_peer_cfg& defaults, const ui& u);
std::string peer_address_warning(const peer& p, const ui& u);
