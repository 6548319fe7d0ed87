#pragma once

// The frame pump of an open TAP descriptor on the loop: reads frames into
// one reused buffer and hands each to its user, writes frames straight to
// the device and keeps them in a bounded ring only while the device cannot
// take them. The descriptor is non-blocking and watched level-triggered:
// each wake-up reads one pass of at most 64 frames, so other clients of the
// loop get their turn and the next turn brings the rest; 64 is the engine's
// UDP batch, so the tunnel packets of one pass leave in one sendmmsg when
// the turn ends. Write readiness is watched only while frames wait in the
// ring. Nothing is allocated per
// frame in either direction.
//
// On a descriptor opened with offloads (platform/tap.h) every frame carries
// the kernel's header: a large TCP segment read is cut into the frames the
// user sees (tap_offload.h; each cut frame counts towards the pass, and
// the large segment whose frames fill the pass is handed out whole), and
// the TCP segments written in one loop turn
// that continue each other go to the kernel as one large segment when the
// turn ends (or when a frame that does not continue them comes), in the
// order written.
//
// Owned by the adapter object on the loop thread. The user's callbacks may
// call `stop` (the pump then calls nothing more).

#include <cstdint>
#include <memory>

#include "events/evl.h"
#include "tapdev2/tap_offload.h"

class tap_frame_io_cb {
public:
    virtual ~tap_frame_io_cb() = default;
    // `data` is the pump's read buffer; the user may rewrite it in place.
    virtual void on_frame(uint8_t* data, uint32_t len) = 0;
    // Reading or writing failed with `err` (an errno other than EAGAIN);
    // the pump has stopped watching and drops further writes.
    virtual void on_io_error(int err, bool reading) = 0;
};

class tap_frame_io final : private evl_cb {
public:
    static constexpr int frames_per_pass = 64;
    static constexpr uint32_t read_size = 8192;
    // With offloads: the header and a TCP segment of up to 64 KiB.
    static constexpr uint32_t offload_read_size = sizeof(tap_vnet_hdr) + tap_coalescer::max_frame + 4;
    static constexpr uint32_t ring_slots = 256;
    // An Ethernet frame of the largest standard size; a longer frame that
    // has to wait is dropped.
    static constexpr uint32_t slot_size = 1518;

    explicit tap_frame_io(tap_frame_io_cb& user, evl& loop = evl_default());
    ~tap_frame_io() override;

    // Starts watching `fd` (not owned), opened with offloads or not. 0 or
    // the errno of the poller.
    int start(int fd, bool offload = false);
    // Stops watching and forgets the waiting frames.
    void stop();
    bool running() const { return sock_.sock >= 0; }

    void write(const uint8_t* data, uint32_t len);

    uint32_t queued() const { return count_; }
    uint64_t dropped() const { return dropped_; }

private:
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}
    void on_turn_end(evl_turn_end& reg) override;

    void read_pass();
    void deliver(uint8_t* data, uint32_t len);
    // Writes one frame with the header when the descriptor wants one.
    bool write_now(const tap_vnet_hdr* h, const uint8_t* data, uint32_t len);
    void flush_run();
    void write_pass();
    void enqueue(const uint8_t* data, uint32_t len);
    void watch_write(bool on);
    void fail(int err, bool reading);

    tap_frame_io_cb& user_;
    evl_sock sock_{this};
    evl_turn_end run_end_{this};
    bool offload_ = false;
    tap_segments segments_;
    tap_coalescer run_;
    std::unique_ptr<uint8_t[]> read_buf_;
    std::unique_ptr<uint8_t[]> ring_;
    uint16_t ring_len_[ring_slots] = {};
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    uint64_t dropped_ = 0;
    uint64_t bad_offloads_ = 0;
    uint32_t pass_frames_ = 0; // frames handed to the user in this pass
    bool dropping_ = false; // a burst of drops is logged once
};
