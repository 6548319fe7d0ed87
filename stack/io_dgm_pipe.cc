#include "stack/io_dgm_pipe.h"

#include "common/buf_wipe.h"
#include "common/log.h"

gauge dgm_pipe_gauge("dgm_pipe");

namespace {

uint32_t get_be32(const char* p)
{
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

} // namespace

dgm_pipe* dgm_pipe_create(io_pipe* lower, uint32_t maximum, bool header)
{
    return new dgm_pipe(lower, maximum, header);
}

dgm_pipe::~dgm_pipe()
{
    if (budget_)
        budget_->held -= counted_bytes_;
    buf_clear_wiped(in_);
}

void dgm_pipe::share_budget(std::shared_ptr<dgm_budget> budget)
{
    if (budget_)
        budget_->held -= counted_bytes_;
    counted_bytes_ = 0;
    budget_ = std::move(budget);
    account();
}

bool dgm_pipe::account()
{
    if (!budget_)
        return true;
    budget_->held = budget_->held - counted_bytes_ + in_.size();
    counted_bytes_ = in_.size();
    return budget_->held <= budget_->limit;
}

int32_t dgm_pipe::write(bytes& data)
{
    if (!io_)
        return 0;
    hold self(this);
    if (!header_) {
        uint32_t n = static_cast<uint32_t>(data.size());
        const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        if (data.capacity() - data.size() >= 4) {
            data.insert(0, len, 4);
        } else {
            // Moved by hand: the block that the insertion would give up
            // would keep the message.
            bytes framed;
            framed.reserve(data.size() + 4);
            framed.append(len, 4);
            framed.append(data);
            buf_clear_wiped(data);
            data.swap(framed);
        }
    }
    return io_->write(data);
}

bool dgm_pipe::room(uint32_t count) { return io_ && io_->room(count + 4); }

bool dgm_pipe::oversized(uint32_t& length) const
{
    if (in_.size() - head_ < 4)
        return false;
    length = get_be32(in_.data() + head_);
    return length > maximum_;
}

void dgm_pipe::on_io_read(bytes& data)
{
    hold self(this);
    if (!cb_)
        return;
    if (over_budget_)
        return;
    uint32_t length;
    if (oversized(length)) {
        // Refused already: keep reporting, but hold no more of this peer's data.
        cb_->on_io_error("too big", static_cast<int32_t>(length));
        return;
    }
    buf_append_wiped(in_, data.data(), data.size());
    // A user's callback may turn the loop (a nested turn) and so bring more
    // data here: it is appended and delivered by the outer call, in order.
    if (delivering_)
        return;
    delivering_ = true;
    while (in_.size() - head_ >= 4) {
        length = get_be32(in_.data() + head_);
        if (length > maximum_) {
            cb_->on_io_error("too big", static_cast<int32_t>(length));
            break;
        }
        if (in_.size() - head_ - 4 < length)
            break;
        bytes msg = header_ ? in_.substr(head_, length + 4) : in_.substr(head_ + 4, length);
        head_ += length + 4;
        cb_->on_io_read(msg);
        if (!cb_)
            break; // closed by the user: buffered frames are not delivered
    }
    delivering_ = false;
    if (head_ == in_.size())
        buf_clear_wiped(in_);
    else if (head_ > 0)
        buf_erase_front_wiped(in_, head_);
    head_ = 0;
    // Only a pipe that holds something can have taken the total over.
    if (!account() && !in_.empty()) {
        // The bytes go at once, whatever the user does about the error.
        over_budget_ = true;
        size_t held = in_.size();
        buf_clear_wiped(in_);
        bytes().swap(in_);
        account();
        if (cb_)
            cb_->on_io_error("over budget", static_cast<int32_t>(held));
    }
}
