#include "client2/ui/chat/chat_receipts.h"

#include "client2/shared/ipc_types.h"

chat_receipts::verdict chat_receipts::check(uint64_t run, uint64_t seq, std::pair<uint64_t, uint64_t> mark) const
{
    if (run != run_) {
        // A run not seen before on this link: what the file's mark says of
        // it (nothing, after an engine restart).
        const uint64_t kept = mark.first == run ? mark.second : 0;
        return seq > kept ? verdict::take : verdict::duplicate;
    }
    if (seq <= kept_)
        return verdict::duplicate;
    if (stalled_ != 0 && seq >= stalled_)
        return verdict::waiting;
    return verdict::take;
}

chat_receipts::verdict chat_receipts::begin(uint64_t run, uint64_t seq, std::pair<uint64_t, uint64_t> mark)
{
    const verdict v = check(run, seq, mark);
    if (run != run_) {
        run_ = run;
        kept_ = mark.first == run ? mark.second : 0;
        receipted_ = 0;
        stalled_ = 0;
    }
    current_ = seq;
    current_waiting_ = v == verdict::waiting;
    on_link_ = true;
    return v;
}

void chat_receipts::not_kept()
{
    if (current_waiting_)
        return;
    current_waiting_ = true;
    if (stalled_ == 0 || current_ < stalled_)
        stalled_ = current_;
}

void chat_receipts::end()
{
    if (!current_waiting_ && current_ > kept_)
        kept_ = current_;
    current_waiting_ = false;
}

bool chat_receipts::receipt(bytes& out, bool resend, uint64_t upto)
{
    const uint64_t through = kept_ < upto ? kept_ : upto;
    // A run of this link only: an engine that started again since knows
    // nothing of the last one's numbers.
    if (run_ == 0 || !on_link_ || (!resend && through <= receipted_))
        return false;
    out.clear();
    msg_put_u8(out, IPC_im_receipt);
    msg_put_u64(out, run_);
    msg_put_u64(out, through);
    msg_put_u8(out, resend ? IPC_receipt_resend : 0);
    receipted_ = through;
    return true;
}

void chat_receipts::resent() { stalled_ = 0; }

void chat_receipts::link_ended()
{
    on_link_ = false;
    receipted_ = 0;
    stalled_ = 0;
    current_waiting_ = false;
}
