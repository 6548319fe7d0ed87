#include "stack/io_afw_pipe.h"

#include "common/log.h"

gauge afw_pipe_gauge("afw_pipe");

afw_pipe* afw_pipe_create(io_pipe* lower) { return new afw_pipe(lower); }

int32_t afw_pipe::write(bytes& data)
{
    if (!backlog_.empty() || !io_ || dead_)
        return 0;
    hold self(this);
    int32_t n = io_->write(data);
    // The write below may have failed, and the user closed us in its report.
    if (!cb_ || dead_)
        return 0;
    if (static_cast<size_t>(n) < data.size())
        backlog_.assign(data, n, std::string::npos);
    return static_cast<int32_t>(data.size());
}

void afw_pipe::pause()
{
    paused_ = true;
    io_filter_pipe::pause();
}

void afw_pipe::resume()
{
    bool was = paused_;
    paused_ = false;
    io_filter_pipe::resume();
    // Readiness may have come while the leaf was not watched.
    if (was && backlog_.empty() && cb_)
        on_io_ready();
}

void afw_pipe::on_io_ready()
{
    hold self(this);
    if (!cb_)
        return;
    if (!ready_) {
        // The connection came up: nothing can be waiting yet.
        ready_ = true;
        cb_->on_io_ready();
        return;
    }
    if (!backlog_.empty()) {
        int32_t n = io_->write(backlog_);
        if (n == 0 || !cb_)
            return;
        backlog_.erase(0, n);
        if (!backlog_.empty())
            return;
    }
    cb_->on_io_ready();
}

void afw_pipe::on_io_close()
{
    dead_ = true;
    io_filter_pipe::on_io_close();
}

void afw_pipe::on_io_error(const char* text, int32_t code)
{
    dead_ = true;
    io_filter_pipe::on_io_error(text, code);
}
