#pragma once

// The states of the session with the servers, as the state record carries
// them, where the server's address comes from, how the control connection
// is carried, and what failed when the session ended in an error. Kept with
// the records: every part reads the state there.

#include <cstdint>

enum session_state : uint32_t {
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

// Where the server's address comes from.
enum conn_mode : uint32_t {
    CONM_static = 1, // Conn.SrvAddr or Conn.SslAddr
    CONM_web_lb = 2, // a list from the web service at Conn.LbWebUrl
    CONM_dns_lb = 4, // a list published in DNS under Conn.LbDnsZone
};

// How the control connection is carried; bits of Conn.Mask.
enum conn_type : uint32_t {
    CONN_native = 1, // TCP, own framing, optional obfuscation
    CONN_ssl = 2,    // TLS
    CONN_proxy = 4,  // the own TLS-like protocol through an HTTP proxy
};

// The state record's error source: what failed when the session ended in an
// error (`source_detail` says more where the source has a code of its own).
enum error_source : uint32_t {
    ESRC_nothing_to_try = 0,  // no connection type or server is left to try
    ESRC_rsa_sign = 1,        // the client's signature for msg_auth could not be made
    ESRC_no_connection = 2,   // a server message came without a control connection
    ESRC_malformed_msg = 3,   // a server message could not be read
    ESRC_no_proxy = 4,        // proxy discovery named no usable proxy
    ESRC_proxy_auth = 5,      // the proxy refused the credentials
    ESRC_auth = 6,            // msg_auth refused (detail 0), or the server's proof failed (3 RSA, 1 password)
    ESRC_lookup = 7,          // a name did not resolve; the detail is the lookup's code
    ESRC_connect = 8,         // the connection could not be started
    ESRC_closed = 9,          // the control connection closed
    ESRC_io_error = 10,       // the control connection failed; the detail is the system's error code of a read or write, else 0
    ESRC_answer_timeout = 11, // the servers did not answer in time
    ESRC_local_addr = 12,     // a socket's local address could not be read (0 control, 1 UDP)
    ESRC_udp_socket = 13,     // the session's UDP socket could not be made
    ESRC_udp_bind = 14,       // the session's UDP socket could not be bound
    ESRC_disc = 15,           // the discovery reply refused; the detail is its code
    ESRC_udp_ttl = 16,        // the UDP socket's TTL could not be read for a probe request
    ESRC_helo = 17,           // msg_helo refused; the detail is its code
    ESRC_enrl = 18,           // msg_enrl refused (the detail is its code) or its signature failed (0)
    ESRC_server_error = 19,   // msg_error; the detail is its code
};
