#pragma once

// The settings of one peer: the defaults for every peer inside the settings
// record, and a peer's own overrides in its per-peer file and in the
// get_peer_cfg/set_peer_cfg messages. The field mask says which groups of
// members a peer's own record overrides; the option mask which bits of the
// tunnel options it sets.

#include "client2/shared/secret_string.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

struct shared_peer_cfg {
    uint32_t mask = 0;           // groups of members this record overrides; 0x800: alias_addr holds
    uint32_t auth_type = 1;      // Peer.AuthType; one byte on the wire
    secret_string auth_pass;     // Peer.AuthPass; wiped wherever it is replaced
    uint32_t sa_options = 13;    // Peer.SaOptions
    uint32_t sa_mask = 0;        // the option bits of sa_options this record sets
    uint32_t ka_tcp_link = 15000;  // Peer.KaTcpLink, ms
    uint32_t ka_udp_link = 15000;  // Peer.KaUdpLink, ms
    uint32_t ka_srv_link = 300000; // Peer.KaSrvLink, ms
    bool link_rtt = true;        // Peer.LinkRTT
    bool link_loss = true;       // Peer.LinkLoss
    uint32_t block_mask = 7;     // Peer.BlockMask
    std::string domain = "Tarnell"; // Peer.Domain
    uint8_t log_traffic = 0;     // Peer.LogTraffic
    uint32_t addr_type = 1;      // Peer.AddrType; one byte on the wire
    uint32_t vpn_addr = 0;       // Peer.VpnAddr
    uint32_t alias_addr = 0;     // VPN alias address; only in version 2 of the form

    bool operator==(const shared_peer_cfg&) const = default;
};

struct secret_blanks;

// The form's version in messages. A peer's settings file writes the same
// fields as version 4, where the password field holds the password's
// sealed value (cfg_secret.h) instead of its text; version 3 of the file
// held its encrypted value as the settings files keep theirs. Only that
// file's reader and writer know these two.
constexpr uint8_t peer_cfg_version = 2;
constexpr uint8_t peer_cfg_encrypted_version = 3;
constexpr uint8_t peer_cfg_sealed_version = 4;

// Writes `version` of the form (version 2 in messages); with `blanks`, the
// password is written blank for a secret_msg (secret_record.h).
void shared_peer_cfg_write(bytes& out, const shared_peer_cfg& r, secret_blanks* blanks = nullptr,
                           uint8_t version = peer_cfg_version);
// Reads version 1 (no alias address, which becomes 0) and version 2 or
// later; the version is the record's first byte. The password field is
// taken as it stands, whatever the version.
void shared_peer_cfg_read(parser& p, shared_peer_cfg& r);
