/*
 * Supplies fixed input for the frame builders: a DHCP discover, the offer answering it, and an
 * ICMPv6 neighbour advertisement. The two DHCP samples share one transaction id and client
 * address, so they read as one exchange. Option tables and message bytes are constants at file
 * scope, so whatever a returned struct refers to outlives it.
 */
#include "builder_samples.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

const uint8_t adapter_mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
const uint8_t server_mac[6] = {0x7a, 0x79, 0x05, 0x00, 0x00, 0x01};
const uint8_t broadcast_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

const uint8_t discover_type[] = {1};
const uint8_t offer_type[] = {2};
const uint8_t server_id[] = {5, 0, 0, 1};
const uint8_t mask[] = {255, 0, 0, 0};
// 0x00015180 is 86400 seconds, one day.
const uint8_t lease[] = {0, 1, 0x51, 0x80};
const uint8_t dns[] = {5, 0, 0, 1, 5, 0, 0, 2};
const uint8_t domain[] = {'l', 'a', 'n'};

// Option 53 is the message type; codes 0 (pad) and 255 (end) are single bytes without length or
// data.
const dhcp_option discover_options[] = {{53, 1, discover_type}, {0}, {255}};
const dhcp_option offer_options[] = {{53, 1, offer_type}, {54, 4, server_id}, {1, 4, mask},
                                     {51, 4, lease},       {15, 3, domain},   {6, 8, dns},
                                     {255}};

// Type 136, code 0, checksum (left for the builder), flags S and O, target.
const uint8_t advertisement[24] = {136, 0, 0xde, 0xad, 0x60, 0, 0, 0,
                                   0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c,
                                   0, 0, 0, 0, 5, 0, 0, 1};
// Option type 2 with length 1, counted in units of eight bytes, then server_mac.
const uint8_t target_ll[8] = {2, 1, 0x7a, 0x79, 0x05, 0x00, 0x00, 0x01};

} // namespace

dhcp_data sample_discover()
{
    dhcp_data d;
    memcpy(d.dst_mac, broadcast_mac, 6);
    memcpy(d.src_mac, adapter_mac, 6);
    d.src_ip = 0;
    d.dst_ip = htonl(0xffffffff);
    d.op = 1;
    d.xid = 0x12345678;
    // The broadcast flag, asking for a reply by broadcast.
    d.flags = htons(0x8000);
    memcpy(d.chaddr, adapter_mac, 6);
    d.options = discover_options;
    return d;
}

dhcp_data sample_offer()
{
    dhcp_data d;
    memcpy(d.dst_mac, adapter_mac, 6);
    memcpy(d.src_mac, server_mac, 6);
    d.src_ip = htonl(0x05000001);
    d.dst_ip = htonl(0x05010203);
    d.op = 2;
    d.xid = 0x12345678;
    d.flags = 0;
    d.yiaddr = htonl(0x05010203);
    memcpy(d.chaddr, adapter_mac, 6);
    d.options = offer_options;
    return d;
}

icmp6_data sample_advertisement()
{
    icmp6_data d;
    memcpy(d.dst_mac, adapter_mac, 6);
    memcpy(d.src_mac, server_mac, 6);
    // The target address follows the first eight bytes of the message, so the sender advertises
    // its own address.
    memcpy(d.src_ip, advertisement + 8, 16);
    const uint8_t fe80[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    memcpy(d.dst_ip, fe80, 16);
    // Receivers drop neighbour discovery messages with any other hop limit.
    d.hop_limit = 255;
    d.msg = advertisement;
    d.msg_len = sizeof advertisement;
    d.opts = target_ll;
    d.opt_count = 1;
    return d;
}
