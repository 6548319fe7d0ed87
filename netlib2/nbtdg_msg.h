#pragma once

// The header of a NetBIOS datagram-service message, read in place from the
// payload of a parsed UDP frame.

#include <cstdint>

#include "netlib2/nethdr.h"

constexpr uint16_t NBTDG_ok = 0;
constexpr uint16_t NBTDG_short = 1; // fewer than 10 bytes

struct nbtdg_msg {
    const nethdr* hdr = nullptr;
    uint16_t status = 0;
    uint8_t* header = nullptr; // 10 bytes: type, flags, id, source address and port
    netbuf payload;
};

// Returns the status, which is also kept in `msg`.
uint16_t netlib_parse_nbtdg(const nethdr* hdr, nbtdg_msg* msg);
