/*
 * Moves datagrams between one kernel socket and two blocks of fixed slots. On the way in, a
 * readiness event reaches the user, whose read_batch calls refill rx_ and cut coalesced runs
 * apart. On the way out, tx_slot and tx_commit fill tx_ in order, and flush empties it through
 * send_some when the queue is full, the loop's turn ends, the socket is destroyed or a caller
 * asks. Offload is settled per socket in the constructor, but an error from the kernel can still
 * switch off the sending half later.
 */
#include "client2/engine/transport/udp_sock.h"

#include "common/gauge.h"
#include "common/log.h"
#include "platform/socket.h"
#include "platform/udp_offload.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

gauge udp_sock_gauge("udp_sock");

namespace {

// Unset: on where the kernel has it; the environment may say 0 at start.
std::atomic<int> offload_setting{-1};

// The environment is consulted only while the setting is still negative; the answer is then
// stored, so later changes of the variable have no effect. Only the exact text 0 turns offload
// off: an unset or empty variable leaves it on.
bool offload_allowed()
{
    int v = offload_setting.load(std::memory_order_relaxed);
    if (v < 0) {
        const char* env = std::getenv("TARNELL_UDP_OFFLOAD");
        v = env && std::strcmp(env, "0") == 0 ? 0 : 1;
        offload_setting.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// Said once per process, when the first socket is made.
void log_support(const udp_offload_support& s, bool allowed)
{
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    log_printf("udp: segmentation offload on send %s, on receive %s%s\n", s.gso ? "available" : "missing",
               s.gro ? "available" : "missing", allowed ? "" : " (turned off)");
}

// Errors by which the kernel refuses a segmented send as such, rather than
// the datagrams in it.
bool refuses_segments(int err) { return err == EIO || err == EOPNOTSUPP || err == ENOPROTOOPT; }
bool segment_too_long(int err) { return err == EINVAL || err == EMSGSIZE; }

} // namespace

void udp_sock::set_offload(bool on) { offload_setting.store(on ? 1 : 0, std::memory_order_relaxed); }

// A negative fd gives an inert socket: it is not watched, read_batch returns 0 and tx_slot returns
// null. gro_ must be settled before the buffers are laid out, since it selects their count and
// size.
udp_sock::udp_sock(evl& loop, udp_sock_cb* user, int fd, uint32_t ip, uint16_t port, std::set<udp_sock*>* registry)
    : evl_cb(loop), user_(user), ip_(ip), port_(port), registry_(registry)
{
    gauge_inc(udp_sock_gauge);
    const udp_offload_support support = udp_offload_probe();
    const bool allowed = offload_allowed();
    log_support(support, allowed);
    if (allowed && fd >= 0) {
        gso_ = support.gso;
        gro_ = support.gro && sk_set_udp_gro(fd, true) == 0;
    }
    const size_t rx_buffers = gro_ ? gro_buffers : batch;
    const size_t rx_room = gro_ ? gro_buffer : slot_stride;
    // With receive offload this is 16 * 65536 = 1048576 bytes, otherwise 64 * 8512 = 544768.
    rx_store_.reset(new uint8_t[rx_buffers * rx_room]);
    tx_store_.reset(new uint8_t[batch * slot_stride]);
    for (size_t i = 0; i < rx_buffers; ++i)
        rx_[i] = {rx_store_.get() + i * rx_room, 0, 0, 0};
    for (size_t i = 0; i < batch; ++i)
        tx_[i] = {tx_store_.get() + i * slot_stride, 0, 0, 0};
    ev_.sock = fd;
    ev_.interest = EVL_read;
    if (fd >= 0) {
        if (int err = loop.sock_watch(ev_))
            log_printf("udp: watch %d: %s\n", fd, strerror(err));
    }
    if (registry_)
        registry_->insert(this);
}

udp_sock::~udp_sock()
{
    // Queued datagrams still leave here, so this comes before the descriptor is closed. A sealer
    // still registered is called too, and must be alive or have been removed with forget_sealer.
    flush();
    if (registry_)
        registry_->erase(this);
    loop().sock_unwatch(ev_);
    if (ev_.sock >= 0)
        sk_close(ev_.sock);
    gauge_dec(udp_sock_gauge);
}

void udp_sock::on_event(evl_sock& reg, uint32_t)
{
    if (!ASSERT(&reg == &ev_))
        return;
    // The user may release the last reference while it reads.
    ref_ptr<udp_sock> hold(this);
    count_.wakeups++;
    user_->on_udp_read(*this);
}

int udp_sock::read_batch(int& err)
{
    err = 0;
    more_ = false;
    if (ev_.sock < 0)
        return 0;
    const size_t buffers = gro_ ? gro_buffers : batch;
    sk_dgram d[batch];
    uint16_t seg[batch] = {};
    // Receiving with offload, a buffer takes a whole run, whose datagrams
    // are then listed in rx_ where they lie in it.
    uint8_t* const base = rx_store_.get();
    const size_t room = gro_ ? gro_buffer : max_datagram;
    const size_t stride = gro_ ? gro_buffer : slot_stride;
    for (size_t i = 0; i < buffers; ++i)
        d[i] = {base + i * stride, static_cast<uint32_t>(room), 0, 0, 0};
    int n = gro_ ? sk_recv_segments(ev_.sock, d, seg, static_cast<int>(buffers), err)
                 : sk_recv_batch(ev_.sock, d, static_cast<int>(buffers), err);
    count_.read_calls++;
    if (n <= 0) {
        if (n == 0 && sk_would_block(err))
            err = 0;
        return n;
    }
    more_ = static_cast<size_t>(n) == buffers;
    size_t out = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t len = d[i].len;
        if (seg[i] == 0 || len <= seg[i]) {
            rx_[out++] = {d[i].data, len < max_datagram ? len : static_cast<uint32_t>(max_datagram), d[i].ip,
                          d[i].port};
            continue;
        }
        count_.runs_read++;
        // A run of 3000 bytes with segment size 1200 becomes pieces at 0, 1200 and 2400, of 1200,
        // 1200 and 600 bytes. The bound on `out` keeps rx_ from being overrun.
        for (uint32_t at = 0; at < len && out < max_received; at += seg[i]) {
            const uint32_t k = len - at < seg[i] ? len - at : seg[i];
            rx_[out++] = {d[i].data + at, k < max_datagram ? k : static_cast<uint32_t>(max_datagram), d[i].ip,
                          d[i].port};
        }
    }
    count_.datagrams_read += out;
    return static_cast<int>(out);
}

bool udp_sock::send(const void* data, size_t len, uint32_t ip, uint16_t port)
{
    if (len > max_datagram)
        return false;
    uint8_t* slot = tx_slot();
    if (!slot)
        return false;
    std::memcpy(slot, data, len);
    tx_commit(len, ip, port);
    return true;
}

uint8_t* udp_sock::tx_slot()
{
    if (ev_.sock < 0)
        return nullptr;
    if (tx_count_ == batch)
        flush();
    return tx_[tx_count_].data;
}

// Takes the slot at tx_count_, the one tx_slot last returned, so nothing may flush or commit
// between the two calls. A null sealer leaves an earlier one in place and another sealer replaces
// it: the queue remembers one at a time.
void udp_sock::tx_commit(size_t len, uint32_t ip, uint16_t port, udp_tx_sealer* sealer)
{
    if (!ASSERT(tx_count_ < batch && len <= max_datagram))
        return;
    datagram& d = tx_[tx_count_++];
    d.len = static_cast<uint32_t>(len);
    d.ip = ip;
    d.port = port;
    if (sealer)
        sealer_ = sealer;
    if (tx_count_ == batch)
        flush();
    else if (!flush_.pending())
        loop().at_turn_end(flush_);
}

// Sends from tx_[done] on. The loop ends because each retry either clears gso_ or puts gso_limit_
// below the first length: after 1400 bytes are refused the limit is 1399, so a second refusal of
// that datagram as too long goes back to flush.
int udp_sock::send_some(size_t done, int& err)
{
    sk_dgram d[batch];
    const size_t n = tx_count_ - done;
    for (size_t i = 0; i < n; ++i) {
        const datagram& g = tx_[done + i];
        d[i] = {g.data, g.len, g.len, g.ip, g.port};
    }
    for (;;) {
        if (!gso_)
            return sk_send_batch(ev_.sock, d, static_cast<int>(n), err);
        int sent = sk_send_segments(ev_.sock, d, static_cast<int>(n), gso_limit_, err);
        if (sent != 0 && sent != -1)
            return sent;
        if (refuses_segments(err)) {
            log_printf("udp: sk %d refuses segmented sends (%s), sending datagram by datagram\n", ev_.sock,
                       strerror(err));
            gso_ = false;
        } else if (segment_too_long(err) && d[0].len <= gso_limit_ && d[0].len > 1) {
            // Longer than the path takes as a segment: such sizes leave
            // one by one from now on, as the kernel fragments them.
            gso_limit_ = d[0].len - 1;
        } else {
            return sent;
        }
    }
}

void udp_sock::flush()
{
    if (udp_tx_sealer* s = sealer_) {
        // Cleared before the call, so a flush from inside seal_pending does not call the sealer
        // again.
        sealer_ = nullptr;
        s->seal_pending();
    }
    // With 64 queued, a call that sends 10 and then one that fails move `done` to 10 and then 11,
    // and sending resumes at tx_[11].
    size_t done = 0;
    while (done < tx_count_) {
        int err = 0;
        int sent = send_some(done, err);
        count_.send_calls++;
        if (sent <= 0) {
            // A datagram the system refuses (a full buffer, an unreachable
            // address reported late) is lost as UDP may lose it; the rest
            // of the batch still goes.
            count_.send_errors++;
            done++;
            continue;
        }
        count_.datagrams_sent += static_cast<uint64_t>(sent);
        done += static_cast<size_t>(sent);
    }
    tx_count_ = 0;
}

void udp_sock::on_turn_end(evl_turn_end&) { flush(); }
