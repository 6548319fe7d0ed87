/*
 * Moves bytes between a descriptor and the pipe's user, driven by the event loop. on_event runs
 * the write side before the read side, while write tries the descriptor at once and leaves an
 * unsent rest in wbuf_ for later write events. The flags closed_, dead_ and paused_ decide which
 * steps may still run, and callbacks can change them, so they are tested again after a callback
 * before more work is done.
 */
#include "stack/io_obj_pipe.h"

#include "common/buf_wipe.h"
#include "common/log.h"
#include "platform/socket.h"

obj_pipe* obj_pipe_create(int fd, evl& loop) { return new obj_pipe(fd, loop); }

obj_pipe::obj_pipe(int fd, evl& loop) : evl_cb(loop), reg_(this, fd) {}

obj_pipe::~obj_pipe()
{
    loop().sock_unwatch(reg_);
    sk_close(reg_.sock);
    buf_clear_wiped(rbuf_);
    buf_clear_wiped(wbuf_);
}

// Pairs with enter. This may delete the object, so a caller must not touch a member afterwards.
void obj_pipe::leave()
{
    if (--busy_ == 0 && closed_)
        delete this;
}

// Rebuilds the interest from paused_, ready_pending_ and the unsent rest, so it has to run after
// one of them changes. A paused pipe with 4000 unsent bytes asks for EVL_write alone.
void obj_pipe::watch()
{
    reg_.interest = paused_ ? 0u : uint32_t(EVL_read);
    if (ready_pending_ || wpos_ < wbuf_.size())
        reg_.interest |= EVL_write;
    int err = loop().sock_watch(reg_);
    if (err)
        fail("ReadFile", err);
}

void obj_pipe::pause()
{
    if (paused_ || closed_)
        return;
    paused_ = true;
    if (!dead_ && cb_)
        watch();
}

void obj_pipe::resume()
{
    if (!paused_ || closed_)
        return;
    paused_ = false;
    if (!dead_ && cb_)
        watch();
}

void obj_pipe::open(io_pipe_cb* _cb)
{
    if (!ASSERT(_cb) || closed_)
        return;
    enter();
    int err = sk_unblock(reg_.sock);
    if (err)
        log_printf("ipc: sk_unblock() failed, %d\n", err);
    cb_ = _cb;
    dead_ = false;
    // Readiness on the next turn, as on the first open; a write still in
    // progress reports it when it is done.
    if (wpos_ >= wbuf_.size())
        ready_pending_ = true;
    watch();
    leave();
}

void obj_pipe::fail(const char* text, int err)
{
    // Set before the callback, so that a write made inside it takes 0 bytes.
    dead_ = true;
    loop().sock_unwatch(reg_);
    if (cb_)
        cb_->on_io_error(text, err);
}

void obj_pipe::on_event(evl_sock&, uint32_t events)
{
    enter();
    if (!closed_ && ASSERT(cb_) && !dead_) {
        if (events & EVL_write)
            handle_write();
        if ((events & EVL_read) && !closed_ && cb_ && !dead_ && !paused_)
            handle_read();
    }
    leave();
}

void obj_pipe::handle_write()
{
    if (ready_pending_) {
        // Cleared before the callback, because write refuses data while it is set.
        ready_pending_ = false;
        watch();
        cb_->on_io_ready();
        return;
    }
    if (wpos_ >= wbuf_.size())
        return;
    int err;
    ssize_t n = sk_send(reg_.sock, wbuf_.data() + wpos_, wbuf_.size() - wpos_, err);
    if (n < 0) {
        if (!sk_would_block(err))
            fail("WriteFile", err);
        return;
    }
    wpos_ += n;
    if (wpos_ < wbuf_.size())
        return;
    buf_clear_wiped(wbuf_);
    wpos_ = 0;
    watch();
    cb_->on_io_ready();
}

void obj_pipe::handle_read()
{
    for (int i = 0; i < reads_per_event; ++i) {
        rbuf_.resize(read_size);
        int err;
        ssize_t n = sk_recv(reg_.sock, rbuf_.data(), read_size, err);
        if (n > 0) {
            rbuf_.resize(n);
            cb_->on_io_read(rbuf_);
            buf_clear_wiped(rbuf_);
            // The callback may have closed or paused the pipe, or a write inside it may have
            // failed.
            if (closed_ || !cb_ || dead_ || paused_)
                return;
            continue;
        }
        if (n == 0) {
            loop().sock_unwatch(reg_);
            dead_ = true;
            cb_->on_io_close();
            cb_ = nullptr;
            return;
        }
        if (!sk_would_block(err))
            fail("ReadFile", err);
        return;
    }
}

int32_t obj_pipe::write(bytes& data)
{
    if (closed_ || !cb_ || dead_ || ready_pending_ || wpos_ < wbuf_.size())
        return 0;
    int err;
    ssize_t n = sk_send(reg_.sock, data.data(), data.size(), err);
    if (n >= 0 && static_cast<size_t>(n) == data.size())
        return static_cast<int32_t>(n);
    int32_t taken = 0;
    enter(); // the user may close the pipe inside the error report
    if (n < 0 && !sk_would_block(err)) {
        fail("WriteFile", err);
    } else {
        // If 6000 of 10000 bytes went out, the last 4000 are kept and 10000 is returned; if the
        // descriptor would block, all 10000 are kept.
        wbuf_.assign(data, n < 0 ? 0 : n, std::string::npos);
        wpos_ = 0;
        watch();
        taken = dead_ ? 0 : static_cast<int32_t>(data.size());
    }
    leave();
    return taken;
}

void obj_pipe::close()
{
    if (closed_)
        return;
    closed_ = true;
    loop().sock_unwatch(reg_);
    // With a call still running, the deletion is left to the outermost leave.
    if (busy_ == 0)
        delete this;
}
