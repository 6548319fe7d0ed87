#pragma once

// Log lines for what the engine drops because of outside input: packets
// and messages of peers, messages of the servers, frames of the adapter and
// of the bridged LAN. Logging every drop would let anybody who can send a
// datagram or a frame flood the log, so each reason gets at most
// `lines_per_second` lines in a second; the rest are counted, and the count
// is logged in front of the reason's next line. Each drop site writes a
// fixed text of its own under its reason, so a test can look for it.
//
// Each part that drops outside input keeps one: the peer transport for the
// peers' packets and the servers' messages about links, the virtual LAN for
// the adapters' frames and the peers' address requests, the roster for the
// servers' information about peers it does not know, the session's chat
// for the peers' chat packets. A reason's limit holds within each log. Loop
// thread only.

#include <cstdint>

enum class drop_reason : uint8_t {
    // Tunnel packets and the peers' payloads.
    udp_short,
    udp_unknown_tid,
    total_enc,
    per_tunnel,
    unknown_spi,
    duplicate,
    invalid_mac,
    unchecked,
    too_short,
    invalid_size,
    pad_size,
    pad_byte,
    ka_echo,
    ka_interval,
    ka_loss,
    rddp_full,
    rddp_dhcp,
    // The servers' messages about peers and links.
    srv_pkt_link,
    mobile_pkt_link,
    mobile_blocked,
    unknown_peer,
    conn_data_op,
    // Frames of the adapters.
    eth_src,
    ip4_src,
    ip4_dst,
    ip6_src,
    ip6_dst,
    too_long,
    malformed,
    l2_size,
    l2_learn,
    l2_full,
    gw,
    gw_held,
    // Frames of the bridged LAN.
    dhcp_reply,
    // The peers' chat packets: a code this engine does not know, an answer
    // for a text that waits for none, a network's chat it does not take,
    // a text whose packets do not fit what it announced, a message of its
    // own past Chat.KeptMiB.
    chat_code,
    chat_answer,
    chat_network,
    chat_text,
    chat_bound,
    count_,
};

// The reason's name in the line that counts what was left out.
const char* drop_reason_name(drop_reason r);

class drop_log {
public:
    // A reason's lines in one second before the rest are only counted.
    static constexpr uint32_t lines_per_second = 8;

    // True when a line for `r` may be written at `now_ms` (the caller then
    // writes it); false when it is only counted. A window's count is
    // logged before the next line that is allowed.
    bool allow(drop_reason r, uint32_t now_ms);
    // allow() and, when allowed, logs `format`.
    void log(drop_reason r, uint32_t now_ms, const char* format, ...) __attribute__((format(printf, 4, 5)));

private:
    struct entry {
        uint32_t window_ms = 0;
        uint32_t lines = 0;
        uint32_t left_out = 0;
    };
    entry e_[static_cast<int>(drop_reason::count_)] = {};
};
