/*
 * Counts a connection from construction to destruction and times its wait for a first message,
 * from open until data arrives or the pipe closes.
 */
#include "client2/engine/win32/ipc_client_pipe.h"

#include "common/log.h"

ipc_client_pipe::ipc_client_pipe(io_pipe* lower, std::shared_ptr<ipc_tally> tally, uint32_t first_request_ms,
                                 evl& loop)
    : io_filter_pipe(lower), evl_cb(loop), tally_(std::move(tally)), first_request_(this, first_request_ms)
{
    ++tally_->clients;
}

ipc_client_pipe::~ipc_client_pipe() { --tally_->clients; }

void ipc_client_pipe::open(io_pipe_cb* cb)
{
    io_filter_pipe::open(cb);
    loop().timer_set(first_request_);
}

void ipc_client_pipe::close()
{
    loop().timer_cancel(first_request_);
    io_filter_pipe::close();
}

void ipc_client_pipe::on_io_read(bytes& data)
{
    loop().timer_cancel(first_request_);
    io_filter_pipe::on_io_read(data);
}

void ipc_client_pipe::on_timer(evl_timer&)
{
    loop().timer_cancel(first_request_);
    // The user may drop its reference inside on_io_error; this one keeps the object alive until
    // the handler returns.
    hold self(this);
    log_printf("ipc: no request within %u ms, closing\n", first_request_.interval);
    if (cb_)
        cb_->on_io_error("no request in time", 0);
}
