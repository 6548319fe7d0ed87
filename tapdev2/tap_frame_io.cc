/*
 * Moves frames between a tap descriptor and its user on the event loop. Incoming data is read in
 * bounded passes and, with offload on, cut into single frames before delivery. Outgoing frames go
 * straight to the device when it can take them and wait in a ring of fixed slots when it cannot;
 * with offload they are first joined into a run that is written at the end of the loop turn. A
 * device error stops everything before the user hears of it, so code that writes or delivers must
 * test running() afterwards.
 */
#include "tapdev2/tap_frame_io.h"

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "platform/tap.h"

tap_frame_io::tap_frame_io(tap_frame_io_cb& user, evl& loop)
    : evl_cb(loop),
      user_(user),
      read_buf_(new uint8_t[offload_read_size]),
      ring_(new uint8_t[size_t(ring_slots) * slot_size])
{
}

tap_frame_io::~tap_frame_io() { stop(); }

int tap_frame_io::start(int fd, bool offload)
{
    stop();
    offload_ = offload;
    sock_.sock = fd;
    sock_.interest = EVL_read;
    int err = loop().sock_watch(sock_);
    if (err)
        sock_.sock = -1;
    return err;
}

// Forgets queued and joined frames but does not close the descriptor. It may be called when
// nothing is running.
void tap_frame_io::stop()
{
    if (sock_.registered())
        loop().sock_unwatch(sock_);
    sock_.sock = -1;
    sock_.interest = 0;
    run_.clear();
    head_ = count_ = 0;
    dropping_ = false;
}

void tap_frame_io::on_event(evl_sock&, uint32_t events)
{
    if (events & EVL_write)
        write_pass();
    // The write pass may have hit an error and stopped, so running() is asked again.
    if ((events & EVL_read) && running())
        read_pass();
}

void tap_frame_io::read_pass()
{
    const uint32_t size = offload_ ? offload_read_size : read_size;
    // A pass ends after as many frames as a UDP batch, counting each cut
    // frame of a large segment, so that a TCP stream's burst leaves room
    // in the turn for what the other sockets bring (its ACKs among them).
    pass_frames_ = 0;
    while (pass_frames_ < uint32_t(frames_per_pass)) {
        int err = 0;
        ssize_t n = tap_read(sock_.sock, read_buf_.get(), size, err);
        if (n < 0) {
            if (err != EAGAIN)
                fail(err, true);
            return;
        }
        // The kernel reports a frame's whole length even when it was cut to
        // the buffer.
        uint32_t len = n > ssize_t(size) ? size : uint32_t(n);
        if (len)
            deliver(read_buf_.get(), len);
        if (!running())
            return;
    }
}

void tap_frame_io::deliver(uint8_t* data, uint32_t len)
{
    if (!offload_) {
        pass_frames_++;
        user_.on_frame(data, len);
        return;
    }
    tap_vnet_hdr h;
    if (len <= sizeof h) {
        pass_frames_++;
        return;
    }
    // The header is copied out because the byte buffer need not be aligned for it.
    std::memcpy(&h, data, sizeof h);
    if (!segments_.start(h, data + sizeof h, len - uint32_t(sizeof h))) {
        pass_frames_++;
        ++bad_offloads_;
        if (bad_offloads_ == 1 || bad_offloads_ % 1000 == 0)
            log_printf("tap: dropped a frame with offload %u/%u (%llu so far)\n", unsigned(h.flags),
                       unsigned(h.gso_type), static_cast<unsigned long long>(bad_offloads_));
        return;
    }
    uint8_t* frame;
    uint32_t n;
    // on_frame() may stop this object, hence the test before each frame. The pass limit is not
    // tested here: a large segment is delivered whole even if it goes past it.
    while (running() && segments_.next(frame, n)) {
        pass_frames_++;
        user_.on_frame(frame, n > read_size ? read_size : n);
    }
}

void tap_frame_io::write(const uint8_t* data, uint32_t len)
{
    if (!running())
        return;
    // Joining is tried only while the ring is empty; otherwise a new frame queues behind those
    // already waiting. A frame that does not fit the run causes the run to be written first and
    // may then begin a new one.
    if (offload_ && count_ == 0) {
        if (run_.join(data, len))
            return;
        flush_run();
        if (!running())
            return;
        if (run_.start(data, len)) {
            if (!run_end_.pending())
                loop().at_turn_end(run_end_);
            return;
        }
    }
    if (count_ == 0 && write_now(nullptr, data, len))
        return;
    if (running())
        enqueue(data, len);
}

// True means the device took the frame. False means either that it is full, with the object still
// running, or that an error has stopped it; callers tell the two apart with running().
bool tap_frame_io::write_now(const tap_vnet_hdr* h, const uint8_t* data, uint32_t len)
{
    int err = 0;
    const tap_vnet_hdr none;
    ssize_t n = offload_ ? tap_write2(sock_.sock, h ? h : &none, sizeof none, data, len, err)
                         : tap_write(sock_.sock, data, len, err);
    if (n >= 0)
        return true;
    if (err != EAGAIN)
        fail(err, false);
    return false;
}

void tap_frame_io::flush_run()
{
    // A turn-end call can come after stop() or an earlier flush has emptied the run.
    if (run_.empty())
        return;
    tap_vnet_hdr h;
    const uint8_t* data;
    uint32_t len;
    run_.frame(h, data, len);
    const uint32_t segments = run_.segments();
    // A large segment the device cannot take now is lost as a burst of
    // frames would be; a single one waits in the ring.
    if (!write_now(&h, data, len) && running()) {
        if (segments == 1)
            enqueue(data, len);
        else
            dropped_ += segments;
    }
    run_.clear();
}

void tap_frame_io::on_turn_end(evl_turn_end&) { flush_run(); }

void tap_frame_io::enqueue(const uint8_t* data, uint32_t len)
{
    if (count_ == ring_slots || len > slot_size) {
        ++dropped_;
        // Logged once per congested spell; the flag is cleared when the ring has drained.
        if (!dropping_) {
            dropping_ = true;
            log_printf("tap: write queue full, dropping frames (%llu so far)\n",
                       static_cast<unsigned long long>(dropped_));
        }
        return;
    }
    // Wraps around: with head_ in the last slot and two frames waiting, the new one goes to slot
    // 1.
    uint32_t slot = (head_ + count_) % ring_slots;
    std::memcpy(ring_.get() + size_t(slot) * slot_size, data, len);
    ring_len_[slot] = uint16_t(len);
    // Only the first waiting frame switches write events on; write_pass() switches them off when
    // the ring is empty.
    if (++count_ == 1)
        watch_write(true);
}

void tap_frame_io::write_pass()
{
    for (int i = 0; i < frames_per_pass && count_; ++i) {
        // On a full device the frame stays at the head for the next event. After an error stop()
        // has reset the ring, so head_ and count_ must not be moved here.
        if (!write_now(nullptr, ring_.get() + size_t(head_) * slot_size, ring_len_[head_]))
            return;
        head_ = (head_ + 1) % ring_slots;
        --count_;
    }
    if (count_ == 0) {
        head_ = 0;
        dropping_ = false;
        watch_write(false);
    }
}

void tap_frame_io::watch_write(bool on)
{
    sock_.interest = on ? (EVL_read | EVL_write) : EVL_read;
    if (int err = loop().sock_watch(sock_))
        log_printf("tap: watch write readiness: %s\n", strerror(err));
}

// Stops first, so the user's handler finds the object idle and can start it again.
void tap_frame_io::fail(int err, bool reading)
{
    stop();
    user_.on_io_error(err, reading);
}
