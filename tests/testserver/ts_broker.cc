/*
 * Brokers a link between one pair of online members, the sides a_ and b_, and runs the UDP and TCP
 * relays such a link may use. send_data picks the pair, makes fresh ids and keys from gen_ and
 * sends each side what the chosen path needs; the TCP paths go on in on_tcp_answer as the clients
 * report back. The relays recognise traffic by the ids and the key of the latest send_data, so a
 * new call cuts off links made before it. The clients' endpoints come in through handle and are
 * copied into the sides by find_pair.
 */
#include "testserver/ts_broker.h"

#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"
#include "testserver/test_server.h"

#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t relay_mac_len = 12;
constexpr size_t keymat_len = 160;
// Ids are this base plus gen_ * 16 plus a small offset, so those of two generations do not
// overlap.
constexpr uint32_t tid_base = 0x5A000000;
// Rates of links through the server high enough for any test (bits/s).
constexpr uint32_t server_link_rate = 1000000000;

// A relayed packet ends in the first 12 bytes of an HMAC-SHA256 over everything before them. The
// shortest one accepted is 16 bytes: the 4-byte id and the tag.
bool relay_mac_ok(const std::string& key, const uint8_t* data, size_t len)
{
    if (len < 4 + relay_mac_len)
        return false;
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, len - relay_mac_len, tag, &n);
    return std::memcmp(tag, data + len - relay_mac_len, relay_mac_len) == 0;
}

const char* path_name(ts_path p)
{
    switch (p) {
    case ts_path::none:
        return "none";
    case ts_path::direct:
        return "direct";
    case ts_path::relayed:
        return "relayed";
    case ts_path::tcp:
        return "tcp";
    case ts_path::tcp_relayed:
        return "tcp-relayed";
    case ts_path::server:
        return "server";
    }
    return "?";
}

} // namespace

// One connection to the TCP relay: its first 4 bytes say which link it
// belongs to; then it is joined with the other side's.
struct ts_broker::relay_conn {
    // Events of this socket go to the broker, which finds the connection by the address of reg.
    // The object must therefore not move, and relay_conns_ holds it by unique_ptr.
    explicit relay_conn(ts_broker* owner) : reg(owner) {}
    evl_sock reg;
    // Also holds what arrives after the id while the other side is not there yet.
    bytes in;              // before the pairing
    bool keyed = false;
    uint32_t key = 0;
    // Set on both ends at once. When one end closes, both are marked dead and removed in the same
    // sweep, so neither is left pointing at a destroyed one.
    relay_conn* partner = nullptr;
    bool dead = false;
};

ts_broker::ts_broker(test_control_server& server, evl& loop) : evl_cb(loop), server_(server) {}

ts_broker::~ts_broker()
{
    for (auto& c : relay_conns_) {
        loop().sock_unwatch(c->reg);
        sk_close(c->reg.sock);
    }
    for (evl_sock* s : {&udp_, &tcp_})
        if (s->sock >= 0) {
            loop().sock_unwatch(*s);
            sk_close(s->sock);
        }
}

bool ts_broker::start(uint32_t address)
{
    address_ = address;
    uint32_t ip = 0;
    // The chain stops at the first step that returns an error. Both relays bind port 0 and read
    // back the port they were given, which send_data later tells the clients.
    if (sk_udp_create(udp_.sock) || sk_bind(udp_.sock, address, 0) || sk_getsockname(udp_.sock, ip, udp_port_))
        return false;
    if (sk_tcp_create(tcp_.sock) || sk_bind(tcp_.sock, address, 0) || sk_listen(tcp_.sock, 8) ||
        sk_getsockname(tcp_.sock, ip, tcp_port_))
        return false;
    udp_.interest = EVL_read;
    tcp_.interest = EVL_read;
    return loop().sock_watch(udp_) == 0 && loop().sock_watch(tcp_) == 0;
}

ts_broker::side* ts_broker::side_of(const std::string& id)
{
    if (id == a_.id)
        return &a_;
    if (id == b_.id)
        return &b_;
    return nullptr;
}

// Without a fixed pair, takes the first two online members of the first network that has two. If
// no network has, the ids of the last pair stay, so true means that both sides have an id, not
// that both are online; pair_online answers that.
bool ts_broker::find_pair()
{
    if (!pair_fixed_) {
        for (const auto& [nid, n] : server_.networks.networks) {
            std::vector<std::string> online;
            for (const auto& [mid, m] : n.members)
                if (m.online)
                    online.push_back(mid);
            if (online.size() >= 2) {
                a_.id = online[0];
                b_.id = online[1];
                break;
            }
        }
    }
    if (a_.id.empty() || b_.id.empty())
        return false;
    // The endpoint is looked up anew each time because a client may have reported another port
    // since. A side without a report keeps what it had.
    for (side* s : {&a_, &b_}) {
        auto it = endpoints_.find(s->id);
        if (it != endpoints_.end()) {
            s->ip = it->second.first;
            s->udp_port = it->second.second;
        }
    }
    return true;
}

void ts_broker::send_to(const std::string& id, const bytes& payload)
{
    server_.deliver({ts_delivery{id, payload}});
}

void ts_broker::set_path(ts_path path)
{
    path_ = path;
    log_printf("tsv: path %s\n", path_name(path));
    send_data();
}

// Applies the same choice as find_pair but leaves the sides alone, so on_online can look before it
// changes anything. A fixed pair counts only when both are online in the same network.
bool ts_broker::pair_online(std::string& a, std::string& b) const
{
    for (const auto& [nid, n] : server_.networks.networks) {
        std::vector<std::string> online;
        for (const auto& [mid, m] : n.members)
            if (m.online)
                online.push_back(mid);
        if (pair_fixed_) {
            auto has = [&online](const std::string& id) {
                return std::find(online.begin(), online.end(), id) != online.end();
            };
            if (has(a_.id) && has(b_.id)) {
                a = a_.id;
                b = b_.id;
                return true;
            }
        } else if (online.size() >= 2) {
            a = online[0];
            b = online[1];
            return true;
        }
    }
    return false;
}

void ts_broker::on_online(const std::string& client)
{
    // Only the pair the path's data went to, both online again; a third
    // member coming online changes nothing here.
    std::string a, b;
    // find_pair stands last because it writes to the sides; it also brings in the endpoint that
    // the returning client reported.
    if (path_ == ts_path::none || !pair_online(a, b) || a != brokered_.first || b != brokered_.second
        || (client != a && client != b) || !find_pair())
        return;
    // A direct path needs both sessions' UDP ports (their discovery).
    if (path_ == ts_path::direct && (!a_.udp_port || !b_.udp_port))
        return;
    log_printf("tsv: [%s] online again, path %s anew\n", client.c_str(), path_name(path_));
    send_data();
}

void ts_broker::forget(const std::string& client)
{
    // Done for any client; the rest concerns only a member of the pair.
    endpoints_.erase(client);
    side* s = side_of(client);
    if (!s)
        return;
    // The pair's data named this side: none of it leads anywhere now.
    for (side* x : {&a_, &b_}) {
        // The peer entry is found by the old tid, so it has to go before the tid is cleared.
        udp_peers_.erase(x->tid);
        x->tid = x->lid = x->sock = 0;
    }
    // The id stays, as the pair is still the same. The zero port makes on_online hold back a
    // direct path until the client has reported its port again.
    s->ip = 0;
    s->udp_port = 0;
    s->listen_addr = 0;
    s->listen_port = 0;
    // A held packet carries the address of a peer from the ended link.
    held_.clear();
}

// addr and port are where `to` shall send: the other side's endpoint for a direct link, the
// relay's for a relayed one, and only then is relay_key not empty. Each side gets its own tid
// first and the other's second, so the two messages mirror each other.
void ts_broker::send_t2(side& to, const side& other, uint32_t addr, uint16_t port, const std::string& relay_key)
{
    bytes m;
    msg_put_u8(m, msg_t2_peer);
    msg_put_string(m, other.id);
    msg_put_u8(m, 1);
    msg_put_u32(m, addr);
    msg_put_u16(m, port);
    msg_put_u32(m, to.tid);
    msg_put_u32(m, other.tid);
    msg_put_string(m, keymat_);
    msg_put_string(m, relay_key);
    msg_put_u32(m, 1);
    send_to(to.id, m);
}

// Completes a TCP link: srv_half_ is common to both sides, to.sock is the number the receiver
// itself reported for its socket.
void ts_broker::send_t15(side& to, const side& other, uint8_t relayed_flag)
{
    bytes m;
    msg_put_u8(m, msg_t15_peer);
    msg_put_string(m, other.id);
    msg_put_u8(m, 1);
    msg_put_u32(m, srv_half_);
    msg_put_u32(m, to.sock);
    msg_put_u32(m, to.tid);
    msg_put_u32(m, other.tid);
    msg_put_string(m, keymat_);
    msg_put_u8(m, relayed_flag);
    msg_put_u32(m, 1);
    send_to(to.id, m);
}

void ts_broker::send_data()
{
    if (!find_pair()) {
        log_printf("tsv: no pair of online members to broker for\n");
        return;
    }
    // Remembered so that on_online renews the data only for the pair that last received it.
    brokered_ = {a_.id, b_.id};
    // With gen_ at 1 the tids become 0x5A000011 and 0x5A000012 and the lids 0x5A000015 and
    // 0x5A000016. Packets that still carry ids of the generation before no longer match.
    ++gen_;
    a_.tid = tid_base + gen_ * 16 + 1;
    b_.tid = tid_base + gen_ * 16 + 2;
    a_.lid = tid_base + gen_ * 16 + 5;
    b_.lid = tid_base + gen_ * 16 + 6;
    // Reports for an earlier attempt must not count towards this one, or on_tcp_answer would join
    // a new socket with an old one.
    a_.sock = b_.sock = 0;
    keymat_.clear();
    // Computed and not random, so a run can be repeated; both sides receive the same bytes. For
    // gen_ 1 they begin 31, 38, 45, each cut to 8 bits.
    for (size_t i = 0; i < keymat_len; ++i)
        keymat_.push_back(static_cast<char>(gen_ * 31 + i * 7));
    relay_key_ = "relay-" + std::to_string(gen_);
    // The clients return this number in their TCP answers; on_tcp_answer ignores an answer that
    // carries another one.
    srv_half_ = 0x100 + gen_;

    switch (path_) {
    case ts_path::none: {
        for (side* s : {&a_, &b_}) {
            const side& o = s == &a_ ? b_ : a_;
            bytes m;
            msg_put_u8(m, msg_t18_peer);
            msg_put_u8(m, 0x20);
            put_len(m, 1);
            msg_put_string(m, o.id);
            msg_put_u32(m, 0);
            send_to(s->id, m);
            bytes d;
            msg_put_u8(d, msg_t24_drop_tun);
            msg_put_string(d, o.id);
            send_to(s->id, d);
        }
        break;
    }
    case ts_path::direct:
        send_t2(a_, b_, b_.ip, b_.udp_port, "");
        send_t2(b_, a_, a_.ip, a_.udp_port, "");
        break;
    // Both sides are sent to the relay's own address with the same key, which on_udp then checks.
    case ts_path::relayed:
        send_t2(a_, b_, address_, udp_port_, relay_key_);
        send_t2(b_, a_, address_, udp_port_, relay_key_);
        break;
    // Only side a_ is asked to listen. Its answer brings the port, and on_tcp_answer then tells
    // the other side to connect there.
    case ts_path::tcp: {
        bytes m;
        msg_put_u8(m, msg_tcp_open);
        msg_put_u32(m, srv_half_);
        msg_put_u32(m, 0);
        msg_put_u8(m, 1);
        send_to(a_.id, m);
        break;
    }
    // Both sides connect out to the relay, where the ids they announce join them.
    case ts_path::tcp_relayed:
        for (side* s : {&a_, &b_}) {
            bytes m;
            msg_put_u8(m, msg_tcp_connect);
            msg_put_u32(m, srv_half_);
            msg_put_u32(m, 0);
            msg_put_u32(m, address_);
            msg_put_u16(m, tcp_port_);
            msg_put_u8(m, 1);
            send_to(s->id, m);
        }
        break;
    case ts_path::server:
        // Each side learns only its own lid; handle replaces it with the other's when it passes a
        // packet on.
        for (side* s : {&a_, &b_}) {
            const side& o = s == &a_ ? b_ : a_;
            bytes r;
            msg_put_u8(r, msg_t29_cc_relay_bps);
            msg_put_u32(r, server_link_rate);
            msg_put_u32(r, server_link_rate);
            send_to(s->id, r);
            bytes m;
            msg_put_u8(m, msg_t18_peer);
            msg_put_u8(m, 0x10);
            put_len(m, 1);
            msg_put_string(m, o.id);
            msg_put_u32(m, s->lid);
            send_to(s->id, m);
        }
        break;
    }
}

// Takes the TCP set-up one step further with each report. A field that is missing throws
// parser::err, which handle catches.
void ts_broker::on_tcp_answer(const std::string& from, parser& p, uint8_t type)
{
    side* s = side_of(from);
    if (!s)
        return;
    if (type == msg_tcp_open) {
        uint8_t rc = msg_get_u8(p);
        uint32_t srv = msg_get_u32(p);
        uint32_t cli = msg_get_u32(p);
        if (rc != 1 || srv != srv_half_ || path_ != ts_path::tcp)
            return;
        s->listen_addr = msg_get_u32(p);
        s->listen_port = msg_get_u16(p);
        // A client that reports 0 is reached at the address its control connection came from.
        uint32_t addr = s->listen_addr ? s->listen_addr : s->ip;
        (void)cli;
        bytes m;
        msg_put_u8(m, msg_tcp_connect);
        msg_put_u32(m, srv_half_);
        msg_put_u32(m, 0);
        msg_put_u32(m, addr);
        msg_put_u16(m, s->listen_port);
        msg_put_u8(m, 1);
        send_to(s == &a_ ? b_.id : a_.id, m);
        return;
    }
    if (type == msg_tcp_connect) {
        uint8_t rc = msg_get_u8(p);
        uint32_t srv = msg_get_u32(p);
        uint32_t cli = msg_get_u32(p);
        if (rc != 1 || srv != srv_half_)
            return;
        s->sock = cli;
    } else if (type == msg_tcp_accept) {
        uint32_t lsrv = msg_get_u32(p);
        uint32_t lcli = msg_get_u32(p);
        uint32_t srv = msg_get_u32(p);
        uint32_t cli = msg_get_u32(p);
        if (srv != srv_half_)
            return;
        // The accept is confirmed with the same four numbers behind a 1, so the client can match
        // it to its request.
        bytes m;
        msg_put_u8(m, msg_tcp_accept);
        msg_put_u8(m, 1);
        msg_put_u32(m, lsrv);
        msg_put_u32(m, lcli);
        msg_put_u32(m, srv);
        msg_put_u32(m, cli);
        send_to(from, m);
        s->sock = cli;
    }
    // The two reports may come in either order; the second one sends the final data to both sides.
    // Clearing the numbers keeps a single repeated report from sending it again.
    if (a_.sock && b_.sock) {
        uint8_t relayed_flag = path_ == ts_path::tcp_relayed ? 1 : 0;
        send_t15(a_, b_, relayed_flag);
        send_t15(b_, a_, relayed_flag);
        a_.sock = b_.sock = 0;
    }
}

// True means that the message is dealt with; false lets the server try the networks and then the
// login.
bool ts_broker::handle(ts_conn& conn, const std::string& from, const bytes& payload)
{
    if (payload.empty())
        return false;
    parser p(payload);
    uint8_t type = msg_get_u8(p);
    try {
        switch (type) {
        case msg_disc: {
            // Only the port is taken from the message, the address from the connection. False is
            // returned on purpose: the broker just takes note, and the message still needs its
            // answer from elsewhere.
            msg_get_u32(p);
            endpoints_[from] = {conn.remote_ip, msg_get_u16(p)};
            return false;
        }
        case msg_t13_tun: {
            std::string about = msg_get_string(p);
            // find_pair goes first since it may only now choose the pair that the two side_of
            // checks compare against.
            if (!find_pair() || !side_of(from) || !side_of(about))
                return false;
            for (side* s : {&a_, &b_}) {
                bytes m;
                msg_put_u8(m, msg_t13_tun);
                msg_put_u8(m, 1);
                msg_put_string(m, s == &a_ ? b_.id : a_.id);
                send_to(s->id, m);
            }
            // Without a path only the asking client gets an answer, with 0 in place of link data;
            // otherwise both sides get a complete new set.
            if (path_ == ts_path::none) {
                bytes m;
                msg_put_u8(m, msg_t2_peer);
                msg_put_string(m, about);
                msg_put_u8(m, 0);
                send_to(from, m);
            } else {
                send_data();
            }
            return true;
        }
        case msg_tcp_open:
        case msg_tcp_connect:
        case msg_tcp_accept:
            on_tcp_answer(from, p, type);
            return true;
        case msg_srv_pkt: {
            uint32_t lid = msg_get_u32(p);
            side* s = side_of(from);
            // A packet for a link that is gone is swallowed: the type belongs to the broker, so
            // nobody else should answer it.
            if (!s || s->lid != lid)
                return true;
            side& o = s == &a_ ? b_ : a_;
            bytes m;
            msg_put_u8(m, msg_srv_pkt);
            msg_put_u32(m, o.lid);
            // The first 5 bytes are the type and the sender's lid, both written anew above; the
            // rest passes unchanged. A payload of 100 bytes carries 95 over and leaves as 100
            // again.
            m.append(payload, 5, std::string::npos);
            send_to(o.id, m);
            ++forwarded;
            return true;
        }
        default:
            return false;
        }
    } catch (const parser::err&) {
        // Counts as handled, so a message that broke off halfway is not offered to the networks or
        // the login as well.
        log_printf("tsv: malformed %d from %s\n", type, from.c_str());
        return true;
    }
}

void ts_broker::on_event(evl_sock& reg, uint32_t)
{
    if (&reg == &udp_) {
        on_udp();
        return;
    }
    if (&reg == &tcp_) {
        on_tcp_accept();
        return;
    }
    for (auto& c : relay_conns_)
        if (&c->reg == &reg) {
            on_relay_read(*c);
            break;
        }
    // Removal waits until the search loop is done, because on_relay_read may have marked two
    // connections dead, the one that was read and its partner.
    std::erase_if(relay_conns_, [this](const std::unique_ptr<relay_conn>& c) {
        if (!c->dead)
            return false;
        loop().sock_unwatch(c->reg);
        sk_close(c->reg.sock);
        return true;
    });
}

void ts_broker::on_udp()
{
    uint8_t buf[2048];
    for (;;) {
        uint32_t ip = 0;
        uint16_t port = 0;
        int err = 0;
        ssize_t n = sk_recvfrom(udp_.sock, buf, sizeof buf, ip, port, err);
        if (n < 0)
            return;
        // The first 4 bytes, high byte first, name the receiver's tid. A packet too short for them
        // gets 0 and fails the length check in relay_mac_ok.
        const uint32_t to_tid = n >= 4 ? uint32_t(buf[0]) << 24 | buf[1] << 16 | buf[2] << 8 | buf[3] : 0;
        const bool known = to_tid == a_.tid || to_tid == b_.tid;
        if (!known || !relay_mac_ok(relay_key_, buf, static_cast<size_t>(n))) {
            ++bad_mac;
            continue;
        }
        // The sender is reached under its own tid from now on.
        udp_peers_[to_tid == a_.tid ? b_.tid : a_.tid] = {ip, port};
        // The relay knows a receiver's address only from packets it sent itself, so the first
        // packets towards a silent side are dropped without being counted as lost.
        auto it = udp_peers_.find(to_tid);
        if (it == udp_peers_.end())
            continue;
        // One roll from 0 to 99 decides the fate of the packet. With drop 10, dup 5 and hold 20,
        // rolls 0 to 9 are lost, 10 to 14 go out twice, 80 to 99 are held back and the others go
        // out once.
        const int roll = static_cast<int>(rnd_() % 100);
        if (roll < drop_pct) {
            ++lost;
            continue;
        }
        // The tag is meant for the relay alone and is cut off before the packet goes on.
        bytes d(reinterpret_cast<char*>(buf), static_cast<size_t>(n) - relay_mac_len);
        int copies = roll < drop_pct + dup_pct ? 2 : 1;
        duplicated += copies - 1;
        // At most one packet is held at a time; it goes out right after the next one forwarded,
        // which swaps their order. While one is held, a high roll sends normally.
        if (roll >= 100 - hold_pct && held_.empty()) {
            held_.emplace_back(d, it->second);
            ++held_back;
            continue;
        }
        for (int i = 0; i < copies; ++i)
            sk_sendto(udp_.sock, d.data(), d.size(), it->second.first, it->second.second, err);
        relayed += copies;
        while (!held_.empty()) {
            auto& h = held_.front();
            sk_sendto(udp_.sock, h.first.data(), h.first.size(), h.second.first, h.second.second, err);
            ++relayed;
            held_.pop_front();
        }
    }
}

void ts_broker::on_tcp_accept()
{
    int fd = -1;
    while (sk_accept(tcp_.sock, fd) == 0) {
        auto c = std::make_unique<relay_conn>(this);
        c->reg.sock = fd;
        c->reg.interest = EVL_read;
        loop().sock_watch(c->reg);
        relay_conns_.push_back(std::move(c));
    }
}

void ts_broker::on_relay_read(relay_conn& c)
{
    char buf[16384];
    for (;;) {
        int err = 0;
        ssize_t n = sk_recv(c.reg.sock, buf, sizeof buf, err);
        // 0 means that the other end closed. Would-block is no failure: everything that had
        // arrived is read.
        if (n == 0 || (n < 0 && !sk_would_block(err))) {
            c.dead = true;
            if (c.partner) {
                c.partner->dead = true;
                c.partner->partner = nullptr;
            }
            return;
        }
        if (n < 0)
            return;
        bytes data(buf, static_cast<size_t>(n));
        if (!c.keyed) {
            // The id may come in pieces. If 3 bytes arrive and then 10, the first 4 of the 13 give
            // the key and the other 9 are data.
            c.in += data;
            if (c.in.size() < 4)
                continue;
            parser p(c.in);
            c.key = msg_get_u32(p);
            c.keyed = true;
            data = c.in.substr(4);
            c.in.clear();
            // The other side announces the mirrored id.
            const uint32_t want = c.key == a_.tid ? b_.tid : a_.tid;
            // A connection that announced a_.tid is joined with one that announced b_.tid and the
            // reverse, whichever came first. Those already joined or dead are passed over, so an
            // old connection is not taken twice.
            for (auto& o : relay_conns_)
                if (o.get() != &c && o->keyed && !o->partner && !o->dead && o->key == want) {
                    o->partner = &c;
                    c.partner = o.get();
                    ++tcp_paired;
                    // What the earlier side sent while alone goes out now, ahead of anything it
                    // sends later. The new side's own data follows below, as its partner is now
                    // set.
                    if (!o->in.empty()) {
                        sk_send(c.reg.sock, o->in.data(), o->in.size(), err);
                        o->in.clear();
                    }
                    break;
                }
        }
        if (data.empty())
            continue;
        if (c.partner)
            sk_send(c.partner->reg.sock, data.data(), data.size(), err);
        else
            c.in += data; // waits for the partner
    }
}

// Each reply ends with a line that is "ok" or starts with "error"; stats puts its counters on a
// line before it.
std::string ts_broker::command(const std::vector<std::string>& w)
{
    if (w.size() == 2 && w[0] == "path") {
        static const std::pair<const char*, ts_path> names[] = {{"none", ts_path::none},
            {"direct", ts_path::direct}, {"relayed", ts_path::relayed}, {"tcp", ts_path::tcp},
            {"tcp-relayed", ts_path::tcp_relayed}, {"server", ts_path::server}};
        for (const auto& [name, path] : names)
            if (w[1] == name) {
                set_path(path);
                return "ok\n";
            }
        return "error unknown path\n";
    }
    if (w.size() == 3 && w[0] == "pair") {
        // Only stored here: the pair takes effect at the next send_data. From then on find_pair no
        // longer chooses by itself.
        a_.id = w[1];
        b_.id = w[2];
        pair_fixed_ = true;
        return "ok\n";
    }
    if (w.size() == 5 && w[0] == "loss") {
        drop_pct = std::atoi(w[1].c_str());
        dup_pct = std::atoi(w[2].c_str());
        hold_pct = std::atoi(w[3].c_str());
        // Seeding makes the sequence of rolls repeatable, so the same packets in the same order
        // meet the same fate.
        rnd_.seed(static_cast<uint32_t>(std::strtoul(w[4].c_str(), nullptr, 10)));
        return "ok\n";
    }
    if (w.size() == 1 && w[0] == "stats")
        return "relayed " + std::to_string(relayed) + " bad_mac " + std::to_string(bad_mac) + " forwarded " +
               std::to_string(forwarded) + " tcp_paired " + std::to_string(tcp_paired) + " lost " +
               std::to_string(lost) + " duplicated " + std::to_string(duplicated) + " held " +
               std::to_string(held_back) + "\nok\n";
    return "error unknown link command\n";
}
