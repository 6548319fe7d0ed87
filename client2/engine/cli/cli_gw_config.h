#pragma once

// The options of `gw-config <network id> ...`: how the gateway of a gateway
// network hands out addresses (dhcp, or static with an address range, DNS
// domain and DNS servers) and which remote subnets it routes (del, add).
//
// Options are recognised in one fixed order, each at most once: dhcp,
// static (with its own net, domain, dns in that order), del, add. Words left
// after them are an error that names them and the option they follow.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client2/shared/vpn_domain_cfg.h"

enum : uint8_t {
    GW_mode = 1,   // dhcp or static
    GW_net = 2,
    GW_domain = 4,
    GW_dns = 8,
};

struct gw_options {
    uint8_t given = 0;
    bool dhcp = false;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    std::string domain;
    std::vector<uint32_t> dns;
    std::vector<std::pair<uint32_t, uint32_t>> del; // (address, mask)
    std::vector<std::pair<uint32_t, uint32_t>> add;
};

// Parses words[2 ..] (words[0] is "gw-config", words[1] the network id).
// False with the text to print (ending in "\n") when the words are wrong.
bool gw_options_parse(const std::vector<std::string>& words, gw_options& out, std::string& error);

// "a.b.c.d/n" with n from 8 to 32 and nothing else.
bool gw_subnet_parse(const std::string& word, uint32_t& addr, uint32_t& mask);

// Merges the given options into a domain's settings: the mode, the range,
// the domain name and the DNS list replace theirs; every remote subnet of
// the delete list goes, every one of the add list not there yet is appended.
void gw_options_apply(const gw_options& o, vpn_domain_cfg& cfg);

// The lines that explain the error bits of vpn_domain_cfg_check, in bit order.
std::vector<std::string> gw_check_texts(uint32_t errors);
