// The calculations over a peer's statistics buckets and the texts of byte
// counts and rates.

#include "client2/ui/model/ui_model.h"
#include "client2/ui/model/ui_stats.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The slots f to cur of one calculation; slot k lives in bucket k modulo
// len. `empty` when f lies after cur.
struct stats_window {
    uint64_t f = 0;
    uint64_t cur = 0;
    uint64_t len = 0;
    bool moved = false;     // cut to the ring's length
    bool before_first = false;
    bool empty() const { return f > cur; }
};

// n buckets back from the latest sample. The span n * w is taken modulo
// 2^32; a start before the first sample is moved up to it (before_first
// tells the caller, which may refuse such a window instead).
stats_window window_of(const stats_ctrl& c, uint32_t n, uint64_t len)
{
    stats_window win;
    const uint64_t w = c.width;
    win.len = len;
    win.cur = c.last / w;
    const uint64_t span = uint32_t(uint64_t(n) * w);
    uint64_t start = c.last >= span ? c.last - span : 0;
    if (start < c.first) {
        win.before_first = true;
        start = c.first;
    }
    win.f = start / w;
    if (win.cur >= win.f && win.cur - win.f >= len) {
        win.f = win.cur - len + 1;
        win.moved = true;
    }
    return win;
}

// The sum of one sequence's buckets over the window. A sequence shorter
// than the ring contributes only the buckets it has.
uint64_t window_sum(const stats_seq& s, const stats_window& win)
{
    uint64_t sum = 0;
    if (win.empty())
        return 0;
    const size_t size = s.buckets.size();
    for (uint64_t k = win.f; k <= win.cur; ++k) {
        uint64_t i = k % win.len;
        if (i < size)
            sum += s.buckets[i];
    }
    return sum;
}

// A loss in percent, 0 when nothing was counted. The lost counts come from
// the peer's keep-alives: whatever they say, the figure stays within 0 to
// 100 %.
int64_t loss_percent(uint64_t lost, uint64_t count)
{
    if (!count)
        return 0;
    return lost >= count ? 100 : int64_t(lost * 100 / count);
}

// Whether a calculation over `len` buckets can run at all.
bool usable(const stats_ctrl& c, uint64_t len, uint32_t n) { return c.width != 0 && c.last != 0 && len != 0 && n != 0; }

} // namespace

void peer_stats::calc_rtt(const stats_windows& w) const
{
    if (!best || (best->cache & SC_rtt))
        return;
    best->cache |= SC_rtt;
    best->rtt = stats_none;
    const stats_seq& rtt = best->stats.rtt;
    const uint64_t len = rtt.buckets.size();
    if (!usable(ctrl, len, w.rtt))
        return;
    stats_window win = window_of(ctrl, w.rtt, len);
    if (win.empty())
        return;
    uint64_t sum = 0;
    uint64_t count = 0;
    for (uint64_t k = win.f; k <= win.cur; ++k) {
        uint32_t v = rtt.buckets[k % len];
        if (v) {
            sum += v;
            ++count;
        }
    }
    if (count)
        best->rtt = int64_t(sum / count);
}

void peer_stats::calc_speed(const stats_windows& w) const
{
    if (!best || (best->cache & SC_speed))
        return;
    best->cache |= SC_speed;
    best->speed_out = stats_none;
    best->speed_in = stats_none;
    const uint64_t len = best->stats.payload_out.buckets.size();
    if (!usable(ctrl, len, w.speed))
        return;
    stats_window win = window_of(ctrl, w.speed, len);
    // A speed over a window that reaches back before the first sample
    // would be too low: no value until the window is full.
    if (win.before_first)
        return;
    const uint64_t d = win.moved ? uint64_t(ctrl.width) * len : uint32_t(uint64_t(w.speed) * ctrl.width);
    if (d == 0)
        return;
    best->speed_out = int64_t(window_sum(stats.payload_out, win) * 1000 / d);
    best->speed_in = int64_t(window_sum(stats.payload_in, win) * 1000 / d);
}

void peer_stats::calc_loss(const stats_windows& w) const
{
    if (!best || (best->cache & SC_loss))
        return;
    best->cache |= SC_loss;
    best->loss_out = stats_none;
    best->loss_in = stats_none;
    const uint64_t len = best->stats.payload_out.buckets.size();
    if (!usable(ctrl, len, w.lost))
        return;
    stats_window win = window_of(ctrl, w.lost, len);
    const link_stats& s = best->stats;
    uint64_t sent = window_sum(s.packets_out, win);
    uint64_t recv = window_sum(s.packets_in, win);
    uint64_t lost_sent = window_sum(s.lost_out, win);
    uint64_t lost_recv = window_sum(s.lost_in, win);
    best->loss_out = loss_percent(lost_sent, sent);
    best->loss_in = loss_percent(lost_recv, recv);
}

std::string ui_format_bytes(int64_t n)
{
    char text[48];
    const double k = 1.0 / 1024;
    if (n < 16384)
        snprintf(text, sizeof text, "%" PRId64 " B", n);
    else if (n < 16777216)
        snprintf(text, sizeof text, "%.2lf KB", double(n) * k);
    else if (n < 17179869184LL)
        snprintf(text, sizeof text, "%.2lf MB", double(n) * k * k);
    else
        snprintf(text, sizeof text, "%.2lf GB", double(n) * k * k * k);
    return text;
}

std::string ui_format_speed(int64_t n) { return ui_format_bytes(n) + "ps"; }
