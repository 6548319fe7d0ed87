/*
 * Prints a MAC address into 18 bytes: 17 characters and the terminator.
 */
#include "netlib2/mac.h"

#include <cstdio>

std::string mac_to_text(const uint8_t mac[6])
{
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return buf;
}
