// The UDP probe test of one peer (see test_packet.h).

#include "client2/engine/transport/test_packet.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/host_services.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_payload.h"
#include "client2/engine/transport/peer_domain.h"
#include "client2/shared/remote_test_rec.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "netlib2/checksum.h"
#include "netlib2/wire.h"
#include "platform/socket.h"

#include <cstring>
#include <utility>

namespace {

enum : uint16_t {
    code_done = 1,
    code_not_started = 3,
    code_socket = 4,
    code_some_both = 5,
    code_no_probe = 6,
    code_no_datagram = 7,
    code_nothing = 8,
    code_ip4_off = 9,
};

// High half first. read_probes() builds its expected bytes with the same function, so the two
// forms agree.
void put_u64(uint8_t* p, uint64_t v)
{
    wire_put32(p, static_cast<uint32_t>(v >> 32));
    wire_put32(p + 4, static_cast<uint32_t>(v));
}

} // namespace

test_packet::test_packet(peer_transport& tun, remote_test_cb* receiver, const bytes& description)
    : evl_cb(tun.loop()), tun_(tun), receiver_(receiver)
{
    // Reading may throw; nothing is referenced or registered yet, so there is nothing to undo.
    parser r(description);
    client_id_ = msg_get_string(r);
    // The receiver must still be there when the report comes.
    receiver_ref_ = dynamic_cast<ref_counted*>(receiver);
    if (receiver_ref_)
        receiver_ref_->add_ref();
    tun_.tests().test_made(this);
}

test_packet::~test_packet()
{
    reset();
    evl_cb_unwatch_all(*this);
    tun_.tests().test_gone(this);
    if (receiver_ref_)
        receiver_ref_->release();
}

void test_packet::start()
{
    if (!self_ref_) {
        add_ref();
        self_ref_ = true;
    }
    // report() gives up the test's own reference, which may be the last one; this one keeps the
    // object alive until start() returns.
    ref_ptr<test_packet> hold(this);
    peer* p = tun_.ctx().peers.find_peer(client_id_);
    if (!p) {
        report(true);
        return;
    }
    engine_ctx& ctx = tun_.ctx();
    if (ctx.cfg.core_bits & ip4_off) {
        codes_.push_back(code_ip4_off);
        report();
        return;
    }
    if (const vpn_domain* d = peer_domain(p->vpn))
        ctx.host.win32_tap_config_status(*d, ctx.cfg.core_bits, adapter_status_);
    run();
}

void test_packet::run()
{
    peer* p = tun_.ctx().peers.find_peer(client_id_);
    const vpn_domain* d = p ? peer_domain(p->vpn) : nullptr;
    // A second start during a run lands here too: it ends that run, and code 3 is what the
    // receiver gets.
    if (running_ || !d) {
        codes_.push_back(code_not_started);
        reset();
        report();
        return;
    }
    uint32_t dst = 0, bind = 0;
    domain_own_addresses(*d, dst, bind);
    uint32_t peer_ip4 = 0, alias = 0;
    domain_peer_addresses(*p->vpn, peer_ip4, alias);
    // With an alias, datagrams go to the alias and a probe counts only when it arrives from the
    // alias, although the injected header carries peer_ip4 as its source.
    peer_ip_ = alias ? alias : peer_ip4;

    // Only the first socket's bound address is kept, as both bind to the same one; on_tap_packet()
    // matches sources against it. If the second bind fails, reset() closes the first socket.
    uint32_t ignored = 0;
    if (!bind_probe_socket(bind, recv_fd_, local_ip_, recv_port_)
        || !bind_probe_socket(bind, send_fd_, ignored, send_port_)) {
        codes_.push_back(code_socket);
        reset();
        report();
        return;
    }
    recv_reg_.sock = recv_fd_;
    recv_reg_.interest = EVL_read;
    if (int err = loop().sock_watch(recv_reg_)) {
        log_printf("ses: probe socket not watched, %d\n", err);
        codes_.push_back(code_socket);
        reset();
        report();
        return;
    }

    remaining_ = probes;
    running_ = true;
    random_bytes(&probe_cookie_, sizeof probe_cookie_);
    random_bytes(&datagram_cookie_, sizeof datagram_cookie_);

    // The probe is 36 bytes: a 20-byte IPv4 header (0x45, TTL 127, protocol 17), an 8-byte UDP
    // header and the 8-byte cookie, hence the UDP length of 16. The UDP checksum stays 0, which in
    // IPv4 means that none was computed.
    uint8_t* ip = probe_.data();
    std::memset(ip, 0, probe_.size());
    ip[0] = 0x45;
    wire_put16(ip + 2, static_cast<uint16_t>(probe_.size()));
    random_bytes(ip + 4, 2);
    ip[8] = 127;
    ip[9] = 17;
    wire_put32(ip + 12, peer_ip4);
    wire_put32(ip + 16, dst);
    // Summed once the other header fields are set and while bytes 10 and 11 are still 0. The
    // result is copied in as it is, without wire_put16.
    const uint16_t sum = netlib_checksum(ip, 20);
    std::memcpy(ip + 10, &sum, 2);
    wire_put16(ip + 20, recv_port_);
    wire_put16(ip + 22, recv_port_);
    wire_put16(ip + 24, 16);
    put_u64(ip + 28, probe_cookie_);
    put_u64(datagram_.data(), datagram_cookie_);

    // Either call below may lead back into this test and end it. Without the checks of running_
    // the timers would be armed on a finished test.
    ref_ptr<test_packet> hold(this);
    inject(*p);
    if (!running_)
        return;
    send_datagram();
    if (!running_)
        return;
    loop().timer_set(send_timer_);
    loop().timer_set(deadline_);
}

bool test_packet::bind_probe_socket(uint32_t ip, int& fd, uint32_t& bound_ip, uint16_t& port)
{
    int err = sk_udp_create(fd);
    if (err) {
        log_printf("ses: probe socket not made, %d\n", err);
        fd = -1;
        return false;
    }
    if ((err = sk_unblock(fd)) != 0) {
        log_printf("ses: sk_unblock() failed, %d\n", err);
    } else if ((err = sk_bind(fd, ip, 0)) != 0 || (err = sk_getsockname(fd, bound_ip, port)) != 0) {
        log_printf("ses: probe socket not bound to %s, %d\n", ip4_to_text(ip).c_str(), err);
    }
    if (err) {
        sk_close(fd);
        fd = -1;
        return false;
    }
    return true;
}

void test_packet::inject(peer& p)
{
    domain_peer_bare_frame(p.vpn, probe_.data(), static_cast<uint32_t>(probe_.size()));
}

void test_packet::send_datagram()
{
    int err = 0;
    // A failed send is only logged. That datagram is never counted, so the deadline then decides
    // the result.
    if (sk_sendto(send_fd_, datagram_.data(), datagram_.size(), peer_ip_, recv_port_, err) < 0)
        log_printf("ses: probe datagram not sent, %d\n", err);
}

void test_packet::on_timer(evl_timer& t)
{
    ref_ptr<test_packet> hold(this);
    if (&t == &send_timer_) {
        // The first pair went out in run(), so 49 ticks send the other 49, the last after about
        // 980 ms. The 50th tick brings the count to 0 and stops the timer; the rest of the 5 s is
        // for late arrivals.
        if (--remaining_ < 1) {
            loop().timer_cancel(send_timer_);
            return;
        }
        send_datagram();
        if (!running_)
            return;
        // The test keeps only the peer's id, so the peer is looked up again on each tick.
        peer* p = tun_.ctx().peers.find_peer(client_id_);
        if (!ASSERT(p))
            return;
        inject(*p);
        return;
    }
    if (&t == &deadline_) {
        loop().timer_cancel(deadline_);
        log_printf("TEST: %d, %d", static_cast<int>(inbound_), static_cast<int>(outbound_));
        // The code must be chosen before reset() clears the counts. Counts of 50 and 49 still give
        // 5; 12 probes and no datagram give 7.
        uint16_t code = code_nothing;
        if (inbound_ && outbound_)
            code = code_some_both;
        else if (outbound_)
            code = code_no_probe;
        else if (inbound_)
            code = code_no_datagram;
        codes_.push_back(code);
        reset();
        report();
    }
}

void test_packet::on_event(evl_sock&, uint32_t)
{
    ref_ptr<test_packet> hold(this);
    read_probes();
}

void test_packet::read_probes()
{
    uint8_t buf[2048];
    // Reads until the non-blocking socket has no more. check_done() may close the socket inside
    // the loop, so both conditions are tested again before each read.
    while (running_ && recv_fd_ >= 0) {
        uint32_t ip = 0;
        uint16_t port = 0;
        int err = 0;
        ssize_t n = sk_recvfrom(recv_fd_, buf, sizeof buf, ip, port, err);
        if (n < 0)
            return;
        uint8_t want[8];
        put_u64(want, probe_cookie_);
        if (n == 8 && ip == peer_ip_ && std::memcmp(buf, want, 8) == 0) {
            inbound_++;
            check_done();
        }
    }
}

bool test_packet::on_tap_packet(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len)
{
    if (!running_ || src != local_ip_ || src_port != send_port_)
        return false;
    // 36 is 20 bytes of IPv4 header without options, 8 of UDP and the 8-byte cookie. Other packets
    // from the sending socket are not counted, but true is still returned for them, and also for
    // the datagram that completes the test.
    if (len == 36 && std::memcmp(packet + 28, datagram_.data(), datagram_.size()) == 0) {
        ref_ptr<test_packet> hold(this);
        outbound_++;
        check_done();
    }
    return true;
}

void test_packet::check_done()
{
    if (inbound_ != probes || outbound_ != probes)
        return;
    // reset() clears the counts but leaves codes_ and adapter_status_, which report() still needs.
    reset();
    codes_.push_back(code_done);
    report();
}

void test_packet::reset()
{
    loop().timer_cancel(send_timer_);
    loop().timer_cancel(deadline_);
    // The socket leaves the loop before its descriptor is closed. Every field ends at its idle
    // value, so the destructor can run this again after a finished test.
    if (recv_reg_.registered())
        loop().sock_unwatch(recv_reg_);
    recv_reg_.sock = -1;
    if (recv_fd_ >= 0)
        sk_close(recv_fd_);
    if (send_fd_ >= 0)
        sk_close(send_fd_);
    recv_fd_ = send_fd_ = -1;
    running_ = false;
    inbound_ = outbound_ = remaining_ = 0;
    probe_cookie_ = datagram_cookie_ = 0;
    local_ip_ = peer_ip_ = 0;
    recv_port_ = send_port_ = 0;
    probe_.fill(0);
    datagram_.fill(0);
}

void test_packet::report(bool empty)
{
    bytes text;
    if (!empty) {
        remote_test_rec r;
        r.result = adapter_status_;
        r.values = codes_;
        remote_test_rec_write(text, r);
    }
    // Taking the receiver out first means that it gets at most one report, even if the callback
    // leads back here. The release comes last because it may destroy the test; no member may be
    // touched after it.
    if (remote_test_cb* cb = std::exchange(receiver_, nullptr))
        cb->on_test_result(text);
    if (std::exchange(self_ref_, false))
        release();
}

void test_packet::abandon()
{
    reset();
    // Clearing the receiver keeps any later report() from reaching it. Its counted reference is
    // still held until the destructor.
    receiver_ = nullptr;
    if (std::exchange(self_ref_, false))
        release();
}

void peer_test_reply::on_test_result(const bytes& report)
{
    // The peer may have gone while the test ran, so it is found by id and the report is dropped if
    // it is unknown. An empty report is sent like any other.
    peer* p = tun_.ctx().peers.find_peer(peer_id_);
    if (!p)
        return;
    bytes payload;
    msg_put_u8(payload, MSG_tun_test_data);
    msg_put_string(payload, report);
    tun_.sender().tunnel_send(p, payload);
}
