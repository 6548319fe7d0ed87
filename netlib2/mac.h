#pragma once

// Text form of a MAC address.

#include <cstdint>
#include <string>

// "%02x:%02x:%02x:%02x:%02x:%02x".
std::string mac_to_text(const uint8_t mac[6]);
