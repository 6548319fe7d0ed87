#pragma once

// The addresses that protocols carry inside their payload, rewritten in
// place when a domain translates a packet's addresses: ICMP errors, DHCP,
// DNS, NetBIOS name service and datagrams. Each rewriter parses the
// payload, maps the addresses it names and fixes the checksum of the
// message around them for every changed range; a payload that does not
// parse is left as it is and logged. Loop thread only.

#include <cstdint>

class vpn_domain;
struct dns_msg;
struct nethdr;

// How a payload's addresses are mapped: the alias pair, or the domain's
// NAT one way or the other.
struct nat_mapping {
    enum kind_t : uint8_t { alias, map, unmap };
    kind_t kind;
    const vpn_domain* d;

    // Maps four bytes in network order in place; true when they changed.
    bool apply(uint8_t* a) const;
};

// An IPv4 packet being rewritten: its bytes from the network header on and
// a copy of them taken before any change, at the same offsets. The copy
// holds at least the bytes a rewrite changes.
struct nat_packet {
    const nethdr& h;
    uint8_t* raw;
    const uint8_t* copy;
    int size;
};

// Fixes the checksum at `check`, which covers a region starting at
// `region`, for the `len` bytes at `start` that changed. With `udp` a
// checksum of 0 (none) stays 0, and a fixed sum of 0 is stored as 0xFFFF.
void nat_fix_sum(const nat_packet& p, uint8_t* check, const uint8_t* region, const uint8_t* start, int len, bool udp);

// Which payload rewriter a parsed packet needs.
enum class nat_payload : uint8_t { none, icmp, dhcp, dns, nbtns, nbtdg };
nat_payload nat_payload_of(const nethdr& h);

void nat_rewrite_icmp(const nat_packet& p, const nat_mapping& m);
void nat_rewrite_dhcp(const nat_packet& p, const nat_mapping& m);
// `scratch` keeps the parser's lists between packets.
void nat_rewrite_dns(const nat_packet& p, const nat_mapping& m, dns_msg& scratch);
void nat_rewrite_nbtns(const nat_packet& p, const nat_mapping& m, dns_msg& scratch);
void nat_rewrite_nbtdg(const nat_packet& p, const nat_mapping& m);
