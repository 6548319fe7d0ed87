/*
 * Sends what it can straight to the pipe below and keeps the rest in `backlog_`, which
 * `on_io_ready` later sends from the front. `room` and `drained` share `room_refused_`: a no from
 * either makes the next emptied backlog call the user again. `dead_`, set by a close or error from
 * below, turns down writes and both questions.
 */
#include "stack/io_buf_pipe.h"

#include "common/buf_wipe.h"
#include "common/log.h"

gauge buf_pipe_gauge("buf_pipe");

buf_pipe* buf_pipe_create(io_pipe* lower, uint32_t limit) { return new buf_pipe(lower, limit); }

buf_pipe::~buf_pipe() { buf_clear_wiped(backlog_); }

int32_t buf_pipe::write(bytes& data)
{
    if (!io_ || dead_)
        return 0;
    hold self(this);
    int32_t taken = 0;
    // New data goes straight down only when nothing waits; otherwise it would overtake the
    // backlog.
    if (backlog_.empty() && !paused_) {
        taken = io_->write(data);
        if (!cb_)
            return taken;
    }
    // A pipe that failed below takes nothing more: keeping it would only
    // hide the loss.
    if (dead_)
        return taken;
    if (static_cast<size_t>(taken) == data.size())
        return taken;
    size_t rest = data.size() - taken;
    // With a limit of 100, 90 waiting and 20 left over, the user hears 110.
    if (backlog_.size() + rest > limit_) {
        cb_->on_io_error("overflow", static_cast<int32_t>(backlog_.size() + rest));
        return taken;
    }
    buf_append_wiped(backlog_, data.data() + taken, rest);
    return static_cast<int32_t>(data.size());
}

bool buf_pipe::room(uint32_t count)
{
    if (!io_ || dead_)
        return false;
    if (backlog_.size() + count <= limit_)
        return true;
    room_refused_ = true;
    return false;
}

bool buf_pipe::drained()
{
    if (!io_ || dead_)
        return false;
    if (backlog_.empty() && !paused_ && io_->drained())
        return true;
    room_refused_ = true;
    return false;
}

void buf_pipe::pause()
{
    paused_ = true;
    io_filter_pipe::pause();
}

void buf_pipe::resume()
{
    bool was = paused_;
    paused_ = false;
    io_filter_pipe::resume();
    // Writes taken while paused went to the backlog, so sending starts again here.
    if (was && cb_)
        on_io_ready();
}

void buf_pipe::on_io_ready()
{
    hold self(this);
    if (!cb_)
        return;
    if (!backlog_.empty()) {
        int32_t n = io_->write(backlog_);
        if (n == 0 || !cb_)
            return;
        buf_erase_front_wiped(backlog_, n);
    }
    if (!backlog_.empty())
        return;
    if (!ready_ || room_refused_) {
        ready_ = true;
        room_refused_ = false;
        cb_->on_io_ready();
    }
}

void buf_pipe::on_io_close()
{
    dead_ = true;
    io_filter_pipe::on_io_close();
}

void buf_pipe::on_io_error(const char* text, int32_t code)
{
    dead_ = true;
    io_filter_pipe::on_io_error(text, code);
}
