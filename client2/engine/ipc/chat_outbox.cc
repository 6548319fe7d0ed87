#include "client2/engine/ipc/chat_outbox.h"

#include "client2/shared/ipc_types.h"
#include "crypto/random.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The framing's length field, which it writes in front of the message in
// place when the message leaves room for it.
constexpr size_t outbox_frame_head = 4;

} // namespace

chat_outbox::chat_outbox(uint64_t run_id) : run_id_(run_id)
{
    while (run_id_ == 0)
        random_bytes(&run_id_, sizeof run_id_);
}

uint64_t chat_outbox::add_chat(bool to_network, const std::string& target, const im_record& rec, size_t max)
{
    bytes m;
    m.reserve(target.size() + rec.from.size() + rec.text.size() + 48 + outbox_frame_head);
    msg_put_u8(m, IPC_ev_im_message);
    msg_put_u64(m, run_id_);
    msg_put_u64(m, next_);
    msg_put_string(m, target);
    msg_put_u8(m, to_network ? 1 : 0);
    im_record_write(m, rec);
    return add(std::move(m), max);
}

uint64_t chat_outbox::add_system(const sm_record& rec, size_t max)
{
    bytes m;
    m.reserve(rec.text.size() + rec.text2.size() + 48 + outbox_frame_head);
    msg_put_u8(m, IPC_sm_message);
    msg_put_u64(m, run_id_);
    msg_put_u64(m, next_);
    sm_record_write(m, rec);
    return add(std::move(m), max);
}

uint64_t chat_outbox::add(bytes message, size_t max)
{
    if (message.size() > max)
        return 0;
    line l;
    l.seq = next_;
    l.before = added_bytes_;
    added_bytes_ += message.size();
    kept_bytes_ += message.size() + line_overhead;
    l.message = std::move(message);
    lines_.push_back(std::move(l));
    return next_++;
}

std::deque<chat_outbox::line>::const_iterator chat_outbox::at_or_after(uint64_t seq) const
{
    // Numbered in order: without a gap, the line's place is its number's.
    if (!lines_.empty() && seq >= first() && seq - first() < lines_.size() &&
        lines_[size_t(seq - first())].seq == seq)
        return lines_.begin() + ptrdiff_t(seq - first());
    return std::lower_bound(lines_.begin(), lines_.end(), seq,
                            [](const line& l, uint64_t s) { return l.seq < s; });
}

const bytes* chat_outbox::find(uint64_t seq) const
{
    auto it = at_or_after(seq);
    return it != lines_.end() && it->seq == seq ? &it->message : nullptr;
}

uint64_t chat_outbox::next_kept(uint64_t seq) const
{
    auto it = at_or_after(seq);
    return it == lines_.end() ? next_ : it->seq;
}

uint64_t chat_outbox::bytes_between(uint64_t from, uint64_t to) const
{
    auto at = [&](uint64_t seq) {
        auto it = at_or_after(seq);
        return it == lines_.end() ? added_bytes_ : it->before;
    };
    return from >= to ? 0 : at(to) - at(from);
}

bool chat_outbox::held(const line& l, const std::vector<not_kept>& waiting)
{
    if (waiting.empty() || l.message.empty() || uint8_t(l.message[0]) != IPC_ev_im_message)
        return false;
    // The event's chat: after its type, the run and the number.
    uint8_t to_network = 0;
    const uint8_t* target = nullptr;
    uint32_t size = 0;
    try {
        parser p(l.message);
        p.take(1 + 8 + 8);
        size = get_len(p);
        target = p.take(size);
        to_network = msg_get_u8(p);
    } catch (const parser::err&) {
        return false;
    }
    // `waiting` is in the order of its chats, so a receipt that names many
    // costs each line a search, not a pass over all of them.
    using chat_key = std::pair<uint8_t, std::string_view>;
    const chat_key key(to_network, std::string_view(reinterpret_cast<const char*>(target), size));
    auto it = std::lower_bound(waiting.begin(), waiting.end(), key, [](const not_kept& w, const chat_key& k) {
        return chat_key(w.to_network, w.target) < k;
    });
    return it != waiting.end() && chat_key(it->to_network, it->target) == key && l.seq >= it->from;
}

size_t chat_outbox::receipt(uint64_t through, const std::vector<not_kept>& waiting, gone* out)
{
    gone g;
    // From the front while the lines go; the rest through `through` are
    // sifted, and the lines behind the first gone count their bytes anew.
    while (!lines_.empty() && first() <= through && !held(lines_.front(), waiting)) {
        kept_bytes_ -= lines_.front().message.size() + line_overhead;
        g.event_bytes += lines_.front().message.size();
        lines_.pop_front();
        ++g.lines;
    }
    // The lines a receipt naming the same chats sifted are theirs.
    size_t start = 0;
    if (waiting.empty()) {
        sifted_by_.clear();
        sifted_through_ = 0;
    } else if (waiting == sifted_by_) {
        start = size_t(at_or_after(sifted_through_ + 1) - lines_.begin());
    } else {
        sifted_by_ = waiting;
        sifted_through_ = 0;
    }
    if (through > sifted_through_ && !waiting.empty())
        sifted_through_ = through;
    size_t keep = start, i = start, first_gone = lines_.size();
    bool last_gone = false;
    for (; i < lines_.size() && lines_[i].seq <= through; ++i) {
        if (held(lines_[i], waiting)) {
            if (keep != i)
                lines_[keep] = std::move(lines_[i]);
            ++keep;
            last_gone = false;
            continue;
        }
        // Lines gone one after another in the store make one span.
        if (last_gone)
            g.spans.back().second = lines_[i].seq;
        else
            g.spans.emplace_back(lines_[i].seq, lines_[i].seq);
        last_gone = true;
        first_gone = std::min(first_gone, i);
        kept_bytes_ -= lines_[i].message.size() + line_overhead;
        g.event_bytes += lines_[i].message.size();
        ++g.lines;
    }
    const size_t n = g.lines;
    if (keep != i) {
        lines_.erase(lines_.begin() + ptrdiff_t(keep), lines_.begin() + ptrdiff_t(i));
        // The lines from the first gone on count the bytes kept before them.
        for (size_t j = first_gone; j < lines_.size(); ++j)
            lines_[j].before = j == 0 ? lines_[j].before : lines_[j - 1].before + lines_[j - 1].message.size();
        added_bytes_ = lines_.empty() ? added_bytes_ : lines_.back().before + lines_.back().message.size();
    }
    if (out)
        *out = std::move(g);
    return n;
}

void chat_outbox::restore(uint64_t run_id, uint64_t next, std::vector<std::pair<uint64_t, bytes>>& lines)
{
    if (run_id != 0)
        run_id_ = run_id;
    lines_.clear();
    kept_bytes_ = 0;
    added_bytes_ = 0;
    sifted_by_.clear();
    sifted_through_ = 0;
    next_ = next;
    for (auto& [number, event] : lines) {
        line l;
        l.seq = number;
        l.before = added_bytes_;
        added_bytes_ += event.size();
        kept_bytes_ += event.size() + line_overhead;
        l.message = std::move(event);
        lines_.push_back(std::move(l));
        // The numbers the last run gave out are never given again, also
        // those let go behind the last line held.
        next_ = std::max(next_, number + 1);
    }
    ready_ = next_;
}
