#pragma once

// The last notice of each network, kept in t2-engine-notice of the
// configuration folder: entries sorted by the network id's bytes (a shorter
// id that begins a longer one first), each
//
//   len, network id; len, data
//   data: u8 1, u32 revision, len, text
//
// The file is replaced whole through a temporary file and removed when its
// last entry goes. A file that is damaged, or that is there but cannot be
// read whole, is logged and never overwritten: the store or erase is
// dropped, so no other network's notice is lost. Loop thread only.

#include "client2/engine/store/engine_config.h"

#include <cstdint>
#include <string>

bool engine_notice_load(const engine_config& cfg, const std::string& net, uint32_t& revision, std::string& text);
// Writes only when the entry is new or differs from the stored one.
void engine_notice_store(const engine_config& cfg, const std::string& net, uint32_t revision,
                         const std::string& text);
// Writes only when there was an entry to remove.
void engine_notice_erase(const engine_config& cfg, const std::string& net);
