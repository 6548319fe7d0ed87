#pragma once

// The test control server's broker of connection data between two clients
// that are online members of one network, and the relays behind it. The
// test picks the path the two are to use, and the broker sends both sides
// mirrored connection data for it (a's tid is b's tid_o and back, one key
// material of 160 bytes, fresh ids each time):
//   direct       28 with the other side's address and session UDP port
//   relayed      28 with the UDP relay's address and a relay key; the relay
//                checks and strips the 12-byte relay MAC (HMAC-SHA-256 of
//                the key) and forwards by the datagram's first word
//   tcp          49 (a listener at a), 50 (b connects to it), 51 (a reports
//                the accepted socket and is told to keep it), then 48 to
//                both over the sockets
//   tcp-relayed  50 to both towards the TCP relay, then 48 relayed; the
//                relay pairs the two connections by their first 4 bytes
//                (each side's tid_o, raw) and then passes bytes through
//   server       80 raising the link rates, then 56 with a server link id
//                each; the broker forwards each 57 to the other side
//   none         56 removing the server links and 68 to both
// Each 44 (a rebuild request) is answered with result 1 to both sides and
// then the current path's data; with the path none, with 28 result 0.
// Once a path is chosen, a side that goes online again (a new session, or
// its network taken online again) has both sides get the path's data anew,
// as the servers hand connection data to members that come online; a side
// whose session ends has its endpoint and the data made for it forgotten.
//
// The UDP relay can lose, duplicate and hold back (reorder) datagrams by
// seed. Loop thread only.

#include "common/msg.h"
#include "events/evl.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

class test_control_server;
class ts_conn;

enum class ts_path { none, direct, relayed, tcp, tcp_relayed, server };

class ts_broker : public evl_cb {
public:
    ts_broker(test_control_server& server, evl& loop);
    ~ts_broker() override;
    ts_broker(const ts_broker&) = delete;
    ts_broker& operator=(const ts_broker&) = delete;

    // Opens the UDP relay and the TCP relay on `address`; false when one
    // cannot be opened.
    bool start(uint32_t address);
    // A message of a logged-in client; true when the broker answered it and
    // nothing else should.
    bool handle(ts_conn& conn, const std::string& from, const bytes& payload);
    // Control commands, as words (see ts_control.h):
    //   path none|direct|relayed|tcp|tcp-relayed|server
    //   pair A B       the two clients (default: the first network with two
    //                  online members)
    //   loss DROP DUP HOLD SEED   percentages for the UDP relay
    //   stats          relayed datagrams, bad MACs, forwarded 57s, paired
    //                  TCP relay connections, lost, duplicated and held
    //                  back datagrams
    std::string command(const std::vector<std::string>& words);
    // Sends the current path's data to both sides now.
    void set_path(ts_path path);
    // `client` went online in a network: with a path chosen and both sides
    // of the pair online, both get the path's data.
    void on_online(const std::string& client);
    // The session of `client` ended: its endpoint and the links made for
    // it are forgotten.
    void forget(const std::string& client);

    uint16_t udp_relay_port() const { return udp_port_; }
    uint16_t tcp_relay_port() const { return tcp_port_; }

    uint64_t relayed = 0;   // datagrams the UDP relay passed on
    uint64_t bad_mac = 0;   // datagrams it dropped for their relay MAC
    uint64_t forwarded = 0; // 57s passed to the other side
    uint64_t tcp_paired = 0;
    uint64_t lost = 0;       // datagrams the UDP relay dropped by seed
    uint64_t duplicated = 0; // extra copies it sent
    uint64_t held_back = 0;  // datagrams it sent behind a later one
    int drop_pct = 0;
    int dup_pct = 0;
    int hold_pct = 0;

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

private:
    struct side {
        std::string id;
        uint32_t ip = 0;       // of the control connection
        uint16_t udp_port = 0; // from the discovery message
        uint32_t tid = 0;      // this side's ids of the current data
        uint32_t lid = 0;      // its server link id
        uint32_t sock = 0;     // its client half of the TCP path's socket
        uint32_t listen_addr = 0;
        uint16_t listen_port = 0;
    };
    struct relay_conn;

    bool find_pair();
    // The pair as the network model has it now, both online in one
    // network; false when there is none.
    bool pair_online(std::string& a, std::string& b) const;
    void send_to(const std::string& id, const bytes& payload);
    void send_data();
    void send_t2(side& to, const side& other, uint32_t addr, uint16_t port, const std::string& relay_key);
    void send_t15(side& to, const side& other, uint8_t relayed);
    void on_tcp_answer(const std::string& from, parser& p, uint8_t type);
    void on_udp();
    void on_tcp_accept();
    void on_relay_read(relay_conn& c);
    side* side_of(const std::string& id);

    test_control_server& server_;
    ts_path path_ = ts_path::none;
    side a_, b_;
    bool pair_fixed_ = false;
    std::pair<std::string, std::string> brokered_; // the pair the last data went to
    std::map<std::string, std::pair<uint32_t, uint16_t>> endpoints_; // client → control ip, UDP port
    uint32_t gen_ = 0;
    bytes keymat_;
    std::string relay_key_;
    uint32_t srv_half_ = 0;
    uint32_t address_ = 0;
    // UDP relay
    evl_sock udp_{this};
    uint16_t udp_port_ = 0;
    std::map<uint32_t, std::pair<uint32_t, uint16_t>> udp_peers_; // tid → where it is received
    std::deque<std::pair<bytes, std::pair<uint32_t, uint16_t>>> held_;
    std::minstd_rand rnd_{1};
    // TCP relay
    evl_sock tcp_{this};
    uint16_t tcp_port_ = 0;
    std::vector<std::unique_ptr<relay_conn>> relay_conns_;
};
