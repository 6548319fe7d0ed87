#pragma once

// An adapter's IPv4 configuration: static addresses, default gateways and
// their metrics, the connection metric, DNS and WINS servers, named by the
// adapter's interface index. Each call does its whole job with rtnetlink
// (and the DNS stand-in) on the calling thread and reports success as a
// bool; any thread may call.
//
// The interface metric: the adapter's "InterfaceMetric" record, else
// `netdev_default_metric`. Every address these calls put on a link carries
// it as the priority of its connected route, and a gateway's route has the
// interface metric plus the gateway's own metric, so that the routing table
// orders adapters as their metrics say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The metric of an adapter without a record of its own (never 0, which the
// kernel would take for "no preference" and put before every other route).
inline constexpr uint32_t netdev_default_metric = 9000;

uint32_t netdev_interface_metric(const std::string& guid);

// The DNS stand-in: the link's DNS servers (host order) and search domain go
// to systemd-resolved when it runs; otherwise they are recorded in the
// adapter's TCP/IP key ("NameServer", "Domain") and logged. True when one of
// the two took them.
bool netdev_set_dns(uint32_t index, const std::vector<uint32_t>& servers, const std::optional<std::string>& domain);

bool nac_set_dns_servers(uint32_t index, const std::vector<std::string>& servers);
// Has no effect here: DNS is always on.
bool nac_enable_dns();
// Replaces the link's IPv4 default routes. Without metrics each gateway
// gets metric 0 of its own.
bool nac_set_gateways(uint32_t index, const std::vector<std::string>& gateways,
                      const std::optional<std::vector<uint16_t>>& metrics);
// Replaces the link's IPv4 addresses. Lists of unequal length, or a text
// that is no dotted address or mask, change nothing.
bool nac_enable_static(uint32_t index, const std::vector<std::string>& addresses, const std::vector<std::string>& masks);
// Records the metric and gives the link's addresses and routes their new
// priorities.
bool nac_set_connection_metric(uint32_t index, uint32_t metric);
// Accepted and logged; there is no NetBIOS name service to tell.
bool nac_set_wins_servers(uint32_t index, const std::vector<std::string>& servers);
// Puts the adapter on DHCP ("EnableDHCP" 1) and renews its address.
bool nac_enable_dhcp(uint32_t index);
