/*
 * Forwards calls down to `io_` and events up to `cb_`, both of which `close` clears, so that a
 * closed filter passes nothing on.
 */
#include "stack/io_filter_pipe.h"

#include "common/log.h"

void io_filter_pipe::open(io_pipe_cb* _cb)
{
    io_pipe* io = io_;
    if (!ASSERT(_cb) || !ASSERT(io))
        return;
    cb_ = _cb;
    io->open(this);
}

void io_filter_pipe::close()
{
    io_pipe* io = io_;
    if (!ASSERT(io))
        return;
    // Both are cleared before the pipe below closes, so that an event it raises meanwhile reaches
    // no user; `release` comes last because it may delete this pipe.
    io_ = nullptr;
    cb_ = nullptr;
    io->close();
    release();
}

void io_filter_pipe::pause()
{
    if (io_)
        io_->pause();
}

void io_filter_pipe::resume()
{
    if (io_)
        io_->resume();
}

bool io_filter_pipe::drained() { return !io_ || io_->drained(); }

void io_filter_pipe::on_io_ready()
{
    hold self(this);
    if (cb_)
        cb_->on_io_ready();
}

void io_filter_pipe::on_io_read(bytes& data)
{
    hold self(this);
    if (cb_)
        cb_->on_io_read(data);
}

void io_filter_pipe::on_io_close()
{
    hold self(this);
    if (cb_)
        cb_->on_io_close();
}

void io_filter_pipe::on_io_error(const char* text, int32_t code)
{
    hold self(this);
    if (cb_)
        cb_->on_io_error(text, code);
}
