#pragma once

// The settings that the engine and its user interfaces share: the body of
// set_config and ev_set_config and part of the sync answer. The engine's
// engine_config and the user interface's ui_config build on it and bind its
// members to their settings keys (named beside each member). Plain data: no
// virtual operations.

#include "client2/shared/shared_peer_cfg.h"
#include "common/msg.h"
#include "crypto/rsa.h"

#include <array>
#include <cstdint>
#include <string>

struct shared_config {
    shared_config();
    // The passwords are wiped; copies are plain.
    ~shared_config();

    std::string username;                   // Core.Username
    std::array<uint32_t, 4> version{};      // program version; the owner fills in its own
    std::string language = "en";            // Core.Language
    std::string config_dir;                 // the owner's configuration folder
    rsa_pubkey client_pub;                  // public half of the engine's key pair
    uint32_t core_bits = 0x20021004;        // Core.Bits
    std::string core_status;                // Core.Status
    bool auto_away = false;                 // the status text was set to away automatically
    bool new_nets_online = true;            // a network without a NetState entry goes online
    std::string auto_nick;                  // Setup.AutoNick
    bool block_least_used = false;          // Block.LeastUsed
    bool ipv6_dont_load = false;            // IPv6.DontLoad
    std::string home_site;                  // WS.HomeSite

    bool pxy_auto = false;                  // Conn.PxyAuto
    std::string pxy_addr;                   // Conn.PxyAddr
    uint16_t pxy_port = 0;                  // Conn.PxyPort
    std::string pxy_user;                   // Conn.PxyUser
    std::string pxy_pass;                   // Conn.PxyPass
    bool pxy_save = false;                  // Conn.PxySave

    uint32_t lb_mask = 7;                   // Conn.LbMask
    std::string lb_dns_zone;                // Conn.LbDnsZone
    std::string lb_web_url;                 // Conn.LbWebUrl
    uint32_t conn_mask = 7;                 // Conn.Mask
    std::string srv_addr;                   // Conn.SrvAddr
    uint16_t srv_port = 12975;              // Conn.SrvPort
    std::string ssl_addr;                   // Conn.SslAddr
    uint16_t ssl_port = 443;                // Conn.SslPort
    uint32_t bind_addr = 0;                 // Conn.BindAddr
    uint16_t bind_port = 0;                 // Conn.BindPort
    uint32_t reconnect_spread = 240000;     // ms; bound of the random delay before connecting again
    uint32_t conn_time = 60000;             // ms
    uint32_t conn_timeout = 300000;         // Conn.Timeout, ms
    bool obfuscate = false;                 // Conn.Obfuscate
    uint32_t ka_server = 90000;             // Conn.KaServer, ms
    bool break_io = false;                  // Conn.BreakIo
    bool disable_upnp = false;              // Conn.DisableUpnp

    std::string login_pass;                 // Login.Pass
    bool save_pass = false;                 // Login.SavePass

    rsa_pubkey server_pub;                  // verifies the servers' signatures
    std::string server_key_hash;            // fingerprint of server_pub, sent in the server hello
    bool auto_login = false;                // Core.AutoLogin and Login.OnLaunch

    uint32_t udp_addr = 0;                  // Sock.UdpAddr
    uint16_t udp_port = 0;                  // Sock.UdpPort
    uint32_t tcp_addr = 0;                  // Sock.TcpAddr
    uint16_t tcp_port = 0;                  // Sock.TcpPort

    uint32_t te_timeout = 1000;             // Tun.TeTimeout
    uint32_t te_retries = 5;                // Tun.TeRetries
    uint32_t zombi_redo = 2;                // Tun.ZombiRedo
    uint32_t zombi_kill = 3;                // Tun.ZombiKill
    bool auto_trust = true;                 // Tun.AutoTrust
    uint32_t zombi_reselect = 1;            // Tun.ZombiReselect

    shared_peer_cfg peer_defaults;          // the Peer.* keys

    uint32_t rddp_window = 8;               // Rddp.Window
    uint32_t rddp_timeout = 250;            // Rddp.Timeout
    std::string bridge_to;                  // Vpn.BridgeTo
    uint32_t up_timeout = 90;               // Vpn.UpTimeout
    std::string update_url;                 // Update.Url
    bool update_auto = true;                // Update.Auto
    bool debug_log = true;                  // Debug.Log
    std::string log_file;                   // Debug.LogFile
    uint32_t debug_supress = 0;             // Debug.Supress

    uint32_t arp_request = 600;             // Arp.Request
    uint32_t arp_completed = 1200000;       // Arp.Completed
    uint32_t arp_incomplete = 180000;       // Arp.Incomplete
    bool arp_slide_age = false;             // Arp.SlideAge
    uint32_t dhcp_decline = 10000;          // Dhcp.Decline
    uint32_t dhcp_nak = 1500;               // Dhcp.Nak
    uint32_t dhcp_retran_min = 4000;        // Dhcp.RetranMin
    uint32_t dhcp_retran_max = 32000;       // Dhcp.RetranMax
    uint32_t dhcp_probe = 1000;             // Dhcp.Probe
    uint32_t dhcp_probe_max = 3;            // Dhcp.ProbeMax

    bool chat_log = false;                  // Chat.Log
    std::string chat_path;                  // Chat.Path
    bool mdns_auto = false;                 // MDNS.AutoResponse
    bool llmnr_auto = false;                // LLMNR.AutoResponse
    bool deploy_pending = false;            // a deployment id was parsed and not yet reported
    std::string attach_account;             // cleared when the engine sends an attach request
    bool attach_flag = false;

    // Held but never sent.
    uint32_t stats_count = 300;             // Tun.StatsCount
    uint32_t stats_intvl = 1000;            // Tun.StatsIntvl
    // Bits per second, 0 for no limit; the engine state copies them at start.
    uint32_t enc_rate_limit = 90000000;     // Tun.EncRateLimit: everything the engine encrypts
    uint32_t rx_rate_limit = 154000000;     // Tun.RxRateLimit: what each tunnel receives
    bool arp_log = false;                   // Arp.Log
    bool dhcp_log = false;                  // Dhcp.Log
    // The texts that the Windows settings fill in.
    std::string platform;                   // platform word of the version and server-list requests
    std::string os_short;
    std::string os_desc;
    std::string os_major;
    std::string os_minor;
    std::string os_build;
    std::string os_platform;
};

struct secret_blanks;

// With `blanks`, the passwords are written blank for a secret_msg
// (secret_record.h).
void shared_config_write(bytes& out, const shared_config& r, secret_blanks* blanks = nullptr);
// The members that are never sent keep their values. A public key whose
// record does not start with 0 is malformed (parser::err).
void shared_config_read(parser& p, shared_config& r);
