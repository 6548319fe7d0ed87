#pragma once

// The string ids that the settings items and their validators answer with
// (an error balloon's text) or show (the yes and no of a check item). The
// page looks the text up with lng_text(1, id, 0).

#include <cstdint>

constexpr uint32_t IDS_YES = 248;
constexpr uint32_t IDS_NO = 249;
constexpr uint32_t IDS_FMT_E_NUMBER = 250;        // "Not a valid number."
constexpr uint32_t IDS_FMT_E_PORT = 251;          // "Port number should be in a range of 1 to 65535"
constexpr uint32_t IDS_FMT_E_ADDR_IP4 = 252;      // "Address must be in dot-decimal notation"
constexpr uint32_t IDS_FMT_E_ADDR_EMPTY = 253;    // "Please enter a valid address."
constexpr uint32_t IDS_FMT_E_PORT_EMPTY = 334;    // "Please enter a port number"
constexpr uint32_t IDS_FMT_E_IP_ADDR_EMPTY = 335; // "Please enter a valid IP address."
constexpr uint32_t IDS_E_ADDR_PORT_EMPTY = 336;   // "Please enter a valid address and port number"
