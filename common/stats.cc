/*
 * Records samples in rings that share one clock. Add and set go through bucket_of, which checks
 * the sample and moves the control's time forward when the sample is newer. That move clears the
 * passed buckets in every attached ring, so a sample for one sequence also ages the others. Attach
 * and detach keep the control's set and the sequence's back pointer in step.
 */
#include "common/stats.h"

#include <algorithm>

#include "common/log.h"

namespace {

// A zero width or count would divide by zero; such a control (a damaged
// setting) counts nothing.
bool usable(const stats_ctrl* ctrl) { return ASSERT(ctrl->width && ctrl->count); }

// Common front of add and set: the bucket index of t, or -1 when the value
// must be dropped.
int64_t bucket_of(stats_seq* seq, uint64_t timestamp)
{
    stats_ctrl* ctrl = seq->ctrl;
    if (!ASSERT(ctrl) || !usable(ctrl))
        return -1;
    if (!ASSERT(timestamp >= ctrl->last))
        return -1;
    // The test of `first` matters for a first sample at time 0, which equals the initial `last`
    // and would otherwise never be recorded as the start.
    if (timestamp > ctrl->last || ctrl->first == UINT64_MAX)
        stats_ctrl_advance(ctrl, timestamp);
    if (seq->buckets.empty())
        return -1;
    // With width 1000 and 60 buckets, t = 61500 falls in slot 61 and so in bucket 1.
    return static_cast<int64_t>(timestamp / ctrl->width % seq->buckets.size());
}

} // namespace

stats_ctrl::~stats_ctrl() { stats_ctrl_release(this); }

stats_seq::~stats_seq() { stats_seq_detach(this); }

void stats_seq_attach(stats_ctrl* ctrl, stats_seq* seq)
{
    if (!ASSERT(! seq->ctrl))
        return;
    seq->ctrl = ctrl;
    ctrl->attached.insert(seq);
    seq->buckets.assign(ctrl->count, 0);
}

void stats_seq_detach(stats_seq* seq)
{
    if (seq->ctrl) {
        seq->ctrl->attached.erase(seq);
        seq->ctrl = nullptr;
    }
    seq->buckets.clear();
    seq->buckets.shrink_to_fit();
}

void stats_ctrl_release(stats_ctrl* ctrl)
{
    // Only the back pointers are cleared; calling stats_seq_detach here would erase from the set
    // being iterated.
    for (stats_seq* seq : ctrl->attached)
        seq->ctrl = nullptr;
    ctrl->attached.clear();
}

void stats_ctrl_advance(stats_ctrl* ctrl, uint64_t timestamp)
{
    uint64_t last = ctrl->last;
    if (!ASSERT(timestamp >= last) || !usable(ctrl))
        return;
    if (ctrl->first == UINT64_MAX)
        ctrl->first = timestamp;
    uint64_t old_slot = last / ctrl->width;
    uint64_t new_slot = timestamp / ctrl->width;
    if (old_slot != new_slot) {
        for (stats_seq* seq : ctrl->attached) {
            uint64_t n = seq->buckets.size();
            // A jump of a whole ring or more clears everything at once. An empty ring also ends
            // here, so the modulo below never divides by zero.
            if (new_slot - old_slot >= n) {
                std::fill(seq->buckets.begin(), seq->buckets.end(), 0);
                continue;
            }
            // Going from slot 58 to 61 in a ring of 60 clears buckets 59, 0 and 1; the old slot
            // keeps its value.
            for (uint64_t s = old_slot + 1; s <= new_slot; ++s)
                seq->buckets[s % n] = 0;
        }
    }
    ctrl->last = timestamp;
}

void stats_seq_add(stats_seq* seq, uint64_t t, uint32_t value)
{
    int64_t i = bucket_of(seq, t);
    if (i < 0)
        return;
    seq->buckets[i] += value;
    seq->total += value;
}

void stats_seq_set(stats_seq* seq, uint64_t t, uint32_t value)
{
    int64_t i = bucket_of(seq, t);
    if (i >= 0)
        seq->buckets[i] = value;
}

void stats_seq_write(bytes& out, const stats_seq* seq)
{
    msg_write_u32_list(out, seq->buckets);
    msg_put_u64(out, seq->total);
}

void stats_ctrl_write(bytes& out, const stats_ctrl* ctrl)
{
    msg_put_u32(out, ctrl->width);
    msg_put_u64(out, ctrl->first);
    msg_put_u64(out, ctrl->last);
    msg_put_u32(out, static_cast<uint32_t>(ctrl->count));
}

void stats_seq_read(parser& p, stats_seq* seq)
{
    msg_read_u32_list(p, seq->buckets);
    seq->total = msg_get_u64(p);
}

void stats_ctrl_read(parser& p, stats_ctrl* ctrl)
{
    ctrl->width = msg_get_u32(p);
    ctrl->first = msg_get_u64(p);
    ctrl->last = msg_get_u64(p);
    ctrl->count = msg_get_u32(p);
}
