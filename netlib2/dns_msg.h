#pragma once

// DNS and NetBIOS name-service messages read in place from the payload of a
// parsed UDP frame. Names are spans of their wire bytes: a compression
// pointer ends a name and is not followed.
//
// A result may be reused: its lists keep their storage between parses, so a
// long-lived record stops allocating once it has seen its largest message.

#include <cstdint>
#include <vector>

#include "netlib2/nethdr.h"

constexpr uint16_t DNS_ok = 0;
constexpr uint16_t DNS_short = 1;            // fewer than 12 bytes
// a fixed part or data cut short, or a data length wrong for the type
constexpr uint16_t DNS_bad_record = 3;
constexpr uint16_t DNS_name_overrun = 0x500; // a name runs past the end
constexpr uint16_t DNS_bad_label = 0x600;    // a label of the reserved types 01 or 10

struct dns_question {
    uint8_t* name = nullptr;
    uint8_t* name_end = nullptr;
    uint8_t* fixed = nullptr; // type and class
};

struct dns_record {
    uint8_t* name = nullptr;
    uint8_t* name_end = nullptr;
    uint8_t* fixed = nullptr; // type, class, TTL and data length
    uint8_t* rdata = nullptr;
    uint8_t* rdata_end = nullptr;
};

struct dns_msg {
    const nethdr* hdr = nullptr;
    uint16_t status = 0;
    uint8_t* header = nullptr; // 12 bytes
    // On success each list holds as many entries as the header counts. On a
    // failure the lists hold the entries read so far, the failing one last
    // (filled as far as it was read).
    std::vector<dns_question> questions;
    std::vector<dns_record> answers;
    std::vector<dns_record> authority;
    std::vector<dns_record> additional;
};

// DNS: only queries (opcode 0) and updates (opcode 5) are read past the
// header; other opcodes give status 0 with empty lists. Returns the status,
// which is also kept in `msg`.
uint16_t netlib_parse_dns(const nethdr* hdr, dns_msg* msg);
// NetBIOS name service: every opcode is read, with its own data-length rules.
uint16_t netlib_parse_nbtns(const nethdr* hdr, dns_msg* msg);
