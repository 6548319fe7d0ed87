#pragma once

// The states of the session with the servers, as the state record carries
// them, and the states that the connection manager reports.

#include <cstdint>

enum : uint32_t {
    STATE_nonet = 1,
    STATE_offline = 2,
    STATE_delay = 3,
    STATE_connmgr = 4,
    STATE_connmgr_wait = 5,
    STATE_reconnect = 6,
    STATE_proxy = 7,
    STATE_resolv = 8,
    STATE_conn = 9,
    STATE_helo = 10,
    STATE_enrl = 11,
    STATE_auth = 12,
    STATE_udp = 13,
    STATE_disc = 14,
    STATE_sync = 16,
    STATE_online = 17,
};

enum : uint32_t {
    CMS_disconn = 0,
    CMS_config_err = 1,
    CMS_device_off = 2,
    CMS_waiting = 3,
    CMS_suspended = 4,
    CMS_connected = 5,
    CMS_failed = 6,
    CMS_canceled = 7,
};

// Where the server's address comes from.
enum : uint32_t {
    CONM_static = 1, // Conn.SrvAddr or Conn.SslAddr
    CONM_web_lb = 2, // a list from the web service at Conn.LbWebUrl
    CONM_dns_lb = 4, // a list published in DNS under Conn.LbDnsZone
};

// How the control connection is carried; bits of Conn.Mask.
enum : uint32_t {
    CONN_native = 1, // TCP, own framing, optional obfuscation
    CONN_ssl = 2,    // TLS
    CONN_proxy = 4,  // the own TLS-like protocol through an HTTP proxy
};
