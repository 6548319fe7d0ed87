#include "tapdev2/tap_frame_io.h"

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "platform/tap.h"

tap_frame_io::tap_frame_io(tap_frame_io_cb& user, evl& loop)
    : evl_cb(loop),
      user_(user),
      read_buf_(new uint8_t[read_size]),
      ring_(new uint8_t[size_t(ring_slots) * slot_size])
{
}

tap_frame_io::~tap_frame_io() { stop(); }

int tap_frame_io::start(int fd)
{
    stop();
    sock_.sock = fd;
    sock_.interest = EVL_read;
    int err = loop().sock_watch(sock_);
    if (err)
        sock_.sock = -1;
    return err;
}

void tap_frame_io::stop()
{
    if (sock_.registered())
        loop().sock_unwatch(sock_);
    sock_.sock = -1;
    sock_.interest = 0;
    head_ = count_ = 0;
    dropping_ = false;
}

void tap_frame_io::on_event(evl_sock&, uint32_t events)
{
    if (events & EVL_write)
        write_pass();
    if ((events & EVL_read) && running())
        read_pass();
}

void tap_frame_io::read_pass()
{
    for (int i = 0; i < frames_per_pass; ++i) {
        int err = 0;
        ssize_t n = tap_read(sock_.sock, read_buf_.get(), read_size, err);
        if (n < 0) {
            if (err != EAGAIN)
                fail(err, true);
            return;
        }
        // The kernel reports a frame's whole length even when it was cut to
        // the buffer.
        uint32_t len = n > ssize_t(read_size) ? read_size : uint32_t(n);
        if (len)
            user_.on_frame(read_buf_.get(), len);
        if (!running())
            return;
    }
}

void tap_frame_io::write(const uint8_t* data, uint32_t len)
{
    if (!running())
        return;
    if (count_ == 0) {
        int err = 0;
        if (tap_write(sock_.sock, data, len, err) >= 0)
            return;
        if (err != EAGAIN) {
            fail(err, false);
            return;
        }
    }
    enqueue(data, len);
}

void tap_frame_io::enqueue(const uint8_t* data, uint32_t len)
{
    if (count_ == ring_slots || len > slot_size) {
        ++dropped_;
        if (!dropping_) {
            dropping_ = true;
            log_printf("tap: write queue full, dropping frames (%llu so far)\n",
                       static_cast<unsigned long long>(dropped_));
        }
        return;
    }
    uint32_t slot = (head_ + count_) % ring_slots;
    std::memcpy(ring_.get() + size_t(slot) * slot_size, data, len);
    ring_len_[slot] = uint16_t(len);
    if (++count_ == 1)
        watch_write(true);
}

void tap_frame_io::write_pass()
{
    for (int i = 0; i < frames_per_pass && count_; ++i) {
        int err = 0;
        if (tap_write(sock_.sock, ring_.get() + size_t(head_) * slot_size, ring_len_[head_], err) < 0) {
            if (err != EAGAIN)
                fail(err, false);
            return;
        }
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

void tap_frame_io::fail(int err, bool reading)
{
    stop();
    user_.on_io_error(err, reading);
}
