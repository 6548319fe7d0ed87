#pragma once

// The type byte of the messages between the engine and the control servers,
// shared by the engine and the test control server. Most types travel both
// ways: the engine's request and the server's reply carry the same number.
// Types 69 and 75 have no name; the engine ignores them.

#include <cstdint>

enum server_msg_type : uint8_t {
    msg_helo = 1,
    msg_auth = 2,
    msg_enrl = 3,
    msg_sync = 5,
    msg_create = 6,
    msg_modify = 7,
    msg_join = 9,
    msg_netop = 10,
    msg_error = 14,
    msg_net_info = 16,
    msg_evicted = 18,
    msg_set = 22,
    msg_sysmsg = 23,
    msg_disc = 24,
    msg_udp_preq = 25,
    msg_udp_ping = 26,
    msg_t2_peer = 28,
    msg_t2_info = 29,
    msg_t2_netw = 30,
    msg_logout = 32,
    msg_secret = 33,
    msg_t5_ereq = 34,
    msg_t7_status = 40,
    msg_via_server = 42,
    msg_via_server_in = 43,
    msg_t13_tun = 44,
    msg_t15_peer = 48,
    msg_tcp_open = 49,
    msg_tcp_connect = 50,
    msg_tcp_accept = 51,
    msg_tcp_close = 52,
    msg_t15_ereq = 53,
    msg_tcp_pong = 54,
    msg_keepalive = 55,
    msg_t18_peer = 56,
    msg_srv_pkt = 57,
    msg_t20_pass = 58,
    msg_t20_pi = 59,
    msg_t21_cli_attach = 60,
    msg_t21_cli_deploy = 61,
    msg_t21_log_nat = 62,
    msg_t21_set_guid = 63,
    msg_t21_set_hostname = 64,
    msg_t23_sl_preq = 65,
    msg_t23_msclient = 67,
    msg_t24_drop_tun = 68,
    msg_mobile_vpn_ip = 70,
    msg_mobile_links = 71,
    msg_mobile_pkt = 72,
    msg_transfer_net_ownship = 74,
    msg_t27_tun_stat = 76,
    msg_nat_info = 77,
    msg_logon_event = 78,
    msg_vpn_filter = 79,
    msg_t29_cc_relay_bps = 80,
};

// The highest type the engine dispatches.
constexpr uint8_t max_server_msg_type = 80;
