#pragma once

// The two halves of a TAP device with offloads (platform/tap.h's
// tap_vnet_hdr), so that one TCP stream costs the engine and the kernel one
// pass per 64 KiB instead of one per segment:
//
// - tap_segments cuts a frame that the kernel handed over as one large TCP
//   segment into the Ethernet frames a network card would have sent (each
//   with its own IP length, identification, sequence number, flags and
//   checksums), and completes the checksum of a frame that left it to the
//   reader. Every other frame passes as it is.
// - tap_coalescer joins the TCP segments of one flow that follow each other
//   in sequence, as they come out of a tunnel, into one large segment for
//   the kernel, which takes it in one pass as its own receive offload
//   would. A segment joins only when its checksum is right, it carries
//   nothing but data and ACK (PSH ends the run), and its headers match the
//   run's but for the sequence number and window.
//
// Both work in buffers of their own, made once; nothing is allocated per
// frame.

#include "platform/tap.h"

#include <cstdint>
#include <memory>

class tap_segments {
public:
    // The largest frame handed out: a full segment of a 9000-byte MTU.
    static constexpr uint32_t max_frame = 9018;

    tap_segments();

    // Takes the frame after its header (the bytes may be rewritten). False:
    // a malformed frame or an offload this reader does not know, to be
    // dropped.
    bool start(const tap_vnet_hdr& h, uint8_t* frame, uint32_t len);
    // The next plain frame (in place, or in the reader's own buffer, valid
    // until the next call); false once all have been handed out.
    bool next(uint8_t*& data, uint32_t& len);

private:
    std::unique_ptr<uint8_t[]> out_;
    uint8_t* frame_ = nullptr;
    uint32_t len_ = 0;
    bool whole_ = false; // one frame, handed out in place
    bool ip6_ = false;
    uint32_t hl_ = 0;    // link, IP and TCP headers
    uint32_t ip_hl_ = 0;
    uint32_t mss_ = 0;
    uint32_t off_ = 0;   // payload handed out so far
    uint32_t index_ = 0;
};

class tap_coalescer {
public:
    // An IP packet of at most 64 KiB behind its Ethernet header.
    static constexpr uint32_t max_frame = 14 + 65535;

    tap_coalescer();

    bool empty() const { return count_ == 0; }
    uint32_t segments() const { return count_; }
    // True when `frame` joined the run held, false when the run must be
    // written first (or there is none).
    bool join(const uint8_t* frame, uint32_t len);
    // Starts a run with `frame`; false when it cannot start one (not a
    // plain TCP data segment of IPv4 or IPv6, or a wrong checksum): it is
    // written as it is.
    bool start(const uint8_t* frame, uint32_t len);
    // The run as one frame with its header: a single segment goes as it
    // came (a zero header), more as one large segment. Leaves the run empty
    // once the frame has been used (`clear`).
    void frame(tap_vnet_hdr& h, const uint8_t*& data, uint32_t& len);
    void clear() { count_ = 0; }

private:
    struct tcp_frame {
        bool ip6 = false;
        uint32_t ip_hl = 0;
        uint32_t tcp_hl = 0;
        uint32_t payload = 0;
    };
    static bool parse(const uint8_t* f, uint32_t len, tcp_frame& t);

    std::unique_ptr<uint8_t[]> buf_;
    uint32_t len_ = 0;
    uint32_t count_ = 0;
    tcp_frame first_;
    uint32_t next_seq_ = 0;
    bool closed_ = false; // a short or PSH segment ended the run
};
