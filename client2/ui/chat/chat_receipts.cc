#include "client2/ui/chat/chat_receipts.h"

#include "client2/shared/ipc_types.h"

#include <algorithm>

const chat_receipts::gap* chat_receipts::find(const chat& of) const
{
    if (of.second.empty())
        return nullptr;
    for (const gap& g : gaps_)
        if (g.of == of)
            return &g;
    return nullptr;
}

chat_receipts::verdict chat_receipts::check(uint64_t run, uint64_t seq, const chat& of,
                                            std::pair<uint64_t, uint64_t> mark) const
{
    if (run != run_) {
        // A run not seen before on this link: what the file's mark says of
        // it (nothing, after an engine restart).
        const uint64_t kept = mark.first == run ? mark.second : 0;
        return seq > kept ? verdict::take : verdict::duplicate;
    }
    // Asked for again: what comes before the answer comes again after it.
    if (asking_)
        return verdict::waiting;
    if (const gap* g = find(of); g && seq >= g->from)
        return g->again ? verdict::take : verdict::waiting;
    return seq <= seen_ ? verdict::duplicate : verdict::take;
}

chat_receipts::verdict chat_receipts::begin(uint64_t run, uint64_t seq, const chat& of,
                                            std::pair<uint64_t, uint64_t> mark)
{
    const verdict v = check(run, seq, of, mark);
    if (run != run_) {
        run_ = run;
        seen_ = mark.first == run ? mark.second : 0;
        through_ = 0;
        due_ = false;
        told_.clear();
        gaps_.clear();
        asking_ = false;
    }
    // A line past every one handled: the engine's sending again has passed
    // every line it held of the chats whose lines came again.
    if (!asking_ && seq > seen_)
        std::erase_if(gaps_, [](const gap& g) { return g.again; });
    current_ = seq;
    current_chat_ = of;
    current_waiting_ = v == verdict::waiting;
    current_asked_ = asking_;
    on_link_ = true;
    return v;
}

void chat_receipts::not_kept()
{
    if (current_waiting_ || current_chat_.second.empty())
        return;
    current_waiting_ = true;
    due_ = true;
    for (gap& g : gaps_) {
        if (g.of != current_chat_)
            continue;
        if (g.again || current_ < g.from)
            g.from = current_;
        g.again = false;
        return;
    }
    gaps_.push_back({current_chat_, current_, false});
}

void chat_receipts::end()
{
    const bool asked = current_asked_;
    current_asked_ = false;
    const bool waiting = current_waiting_;
    current_waiting_ = false;
    if (asked)
        return;
    if (!waiting) {
        seen_ = std::max(seen_, current_);
        for (gap& g : gaps_)
            if (g.again && g.of == current_chat_ && current_ >= g.from)
                g.from = current_ + 1;
    }
    through_ = current_;
    due_ = true;
}

uint64_t chat_receipts::kept() const
{
    uint64_t k = seen_;
    for (const gap& g : gaps_)
        k = std::min(k, g.from - 1);
    return k;
}

bool chat_receipts::stalled() const
{
    return std::any_of(gaps_.begin(), gaps_.end(), [](const gap& g) { return !g.again; });
}

bool chat_receipts::waits(const chat& of) const
{
    const gap* g = find(of);
    return g && !g->again;
}

std::vector<chat_receipts::chat> chat_receipts::waiting_chats() const
{
    std::vector<chat> out;
    for (const gap& g : gaps_)
        if (!g.again)
            out.push_back(g.of);
    return out;
}

bool chat_receipts::receipt(bytes& out, bool resend, uint64_t upto)
{
    // A run of this link only: an engine that started again since knows
    // nothing of the last one's numbers.
    if (run_ == 0 || !on_link_ || (!resend && !due_) || (resend && asking_))
        return false;
    const uint64_t through = std::min(through_, upto);
    out.clear();
    msg_put_u8(out, IPC_im_receipt);
    msg_put_u64(out, run_);
    msg_put_u64(out, through);
    msg_put_u8(out, resend ? IPC_receipt_resend : 0);
    if (!gaps_.empty()) {
        put_len(out, uint32_t(gaps_.size()));
        for (const gap& g : gaps_) {
            msg_put_u8(out, g.of.first);
            msg_put_string(out, g.of.second);
            msg_put_u64(out, g.from);
        }
    }
    // Held back by `upto`, the rest is due once the lines are on the disk;
    // meanwhile the same receipt again tells the engine nothing.
    due_ = through < through_;
    if (!resend && out == told_)
        return false;
    told_ = out;
    asking_ = asking_ || resend;
    return true;
}

void chat_receipts::resent(uint64_t from)
{
    asking_ = false;
    for (gap& g : gaps_)
        g.again = true;
    through_ = from > 0 ? from - 1 : 0;
    due_ = false;
    told_.clear();
}

void chat_receipts::link_ended()
{
    on_link_ = false;
    asking_ = false;
    for (gap& g : gaps_)
        g.again = true;
    through_ = 0;
    due_ = false;
    told_.clear();
    current_waiting_ = false;
    current_asked_ = false;
}
