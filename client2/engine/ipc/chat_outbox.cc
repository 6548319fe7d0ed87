#include "client2/engine/ipc/chat_outbox.h"

#include "client2/shared/ipc_types.h"
#include "crypto/random.h"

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
    l.before = added_bytes_;
    added_bytes_ += message.size();
    kept_bytes_ += message.size() + line_overhead;
    l.message = std::move(message);
    lines_.push_back(std::move(l));
    return next_++;
}

const bytes* chat_outbox::find(uint64_t seq) const
{
    if (seq < first() || seq >= next_)
        return nullptr;
    return &lines_[size_t(seq - first())].message;
}

uint64_t chat_outbox::bytes_between(uint64_t from, uint64_t to) const
{
    auto at = [&](uint64_t seq) {
        return seq >= next_ ? added_bytes_ : lines_[size_t(seq - first())].before;
    };
    if (from < first())
        from = first();
    if (to > next_)
        to = next_;
    return from >= to ? 0 : at(to) - at(from);
}

size_t chat_outbox::receipt(uint64_t through, uint64_t* event_bytes)
{
    size_t n = 0;
    uint64_t b = 0;
    while (!lines_.empty() && first() <= through) {
        const size_t size = lines_.front().message.size();
        if (size != 0) {
            kept_bytes_ -= size + line_overhead;
            b += size;
            ++n;
        }
        lines_.pop_front();
    }
    if (event_bytes)
        *event_bytes = b;
    return n;
}

void chat_outbox::restore(uint64_t run_id, uint64_t next, std::vector<std::pair<uint64_t, bytes>>& lines)
{
    if (run_id != 0)
        run_id_ = run_id;
    lines_.clear();
    kept_bytes_ = 0;
    added_bytes_ = 0;
    uint64_t seq = lines.empty() ? next : lines.front().first;
    for (auto& [number, event] : lines) {
        for (; seq < number; ++seq)
            lines_.push_back(line{bytes(), added_bytes_});
        line l;
        l.before = added_bytes_;
        added_bytes_ += event.size();
        kept_bytes_ += event.size() + line_overhead;
        l.message = std::move(event);
        lines_.push_back(std::move(l));
        ++seq;
    }
    // Lines are let go from the front, so none held is followed by numbers
    // let go: the next number is the one after the last line held.
    next_ = lines.empty() ? next : seq;
    ready_ = next_;
}
