#pragma once

// Traffic statistics as time series in fixed rings of buckets. One control
// holds the time base (bucket width, first and latest timestamp) and the ring
// length for a group of sequences; each attached sequence holds one ring of
// 32-bit buckets and a running total. The bucket of time t is
// (t / width) mod count. Rings are never reordered: a reader places them in
// time with the control's width and latest timestamp, which
// stats_ctrl_write sends beside them.
//
// Owned by one thread (the loop's). A control is released before its
// sequences; a sequence detaches itself when destroyed. Out-of-order
// timestamps and use without a control only log the failed check.

#include <cstdint>
#include <set>
#include <vector>

#include "common/msg.h"

struct stats_seq;

struct stats_ctrl {
    stats_ctrl() = default;
    stats_ctrl(uint32_t width, uint32_t count) : width(width), count(count) {}
    stats_ctrl(const stats_ctrl&) = delete;
    stats_ctrl& operator=(const stats_ctrl&) = delete;
    ~stats_ctrl();

    uint32_t width = 1;          // time span of one bucket (ms)
    uint64_t first = UINT64_MAX; // first timestamp seen; all bits set until then
    uint64_t last = 0;           // latest timestamp applied
    uint64_t count = 1;          // buckets of every attached sequence
    std::set<stats_seq*> attached;
};

struct stats_seq {
    stats_seq() = default;
    stats_seq(const stats_seq&) = delete;
    stats_seq& operator=(const stats_seq&) = delete;
    ~stats_seq();

    std::vector<uint32_t> buckets;
    uint64_t total = 0; // sum of every value ever added
    stats_ctrl* ctrl = nullptr;
};

// Links seq to ctrl with ctrl->count zeroed buckets; a sequence that is
// attached already keeps its control.
void stats_seq_attach(stats_ctrl* ctrl, stats_seq* seq);
// Unlinks seq from its control and frees its buckets.
void stats_seq_detach(stats_seq* seq);
// Detaches every sequence; each keeps its buckets, with no control.
void stats_ctrl_release(stats_ctrl* ctrl);

// Moves the control's time to t, clearing the buckets that time has passed.
void stats_ctrl_advance(stats_ctrl* ctrl, uint64_t t);
// Adds value to the bucket of t (32-bit wrap-around) and to the total.
void stats_seq_add(stats_seq* seq, uint64_t t, uint32_t value);
// Sets the bucket of t to value (gauges such as a round-trip time); the total
// is unchanged.
void stats_seq_set(stats_seq* seq, uint64_t t, uint32_t value);

// The buckets as a u32 list in array order, then the total as u64.
void stats_seq_write(bytes& out, const stats_seq* seq);
// Width u32, first u64, last u64, count u32.
void stats_ctrl_write(bytes& out, const stats_ctrl* ctrl);

// The readers fill a copy that a client keeps for display: the sequence
// stays detached (its control is not touched), the control keeps its
// attached sequences. A zero width or count is read as it stands; a
// client that divides by them checks first.
void stats_seq_read(parser& p, stats_seq* seq);
void stats_ctrl_read(parser& p, stats_ctrl* ctrl);
