#include "stack/io_tcp_pipe.h"

#include <cstring>

#include "common/log.h"
#include "platform/socket.h"

gauge tcp_pipe_gauge("tcp_pipe");

tcp_pipe* tcp_pipe_create(int sock, evl& loop) { return new tcp_pipe(sock, loop); }

tcp_pipe::tcp_pipe(int sock, evl& loop) : evl_cb(loop), reg_(this, sock)
{
    rbuf_.reserve(read_size);
}

tcp_pipe::~tcp_pipe()
{
    ASSERT(dead_ & dead_closed);
    loop().sock_unwatch(reg_);
    sk_close(reg_.sock);
}

void tcp_pipe::open(io_pipe_cb* _cb)
{
    if (!ASSERT(_cb))
        return;
    cb_ = _cb;
    if (dead_)
        return;
    ref_ptr<tcp_pipe> hold(this);
    int err = sk_unblock(reg_.sock);
    if (err)
        log_printf("tcp: sk_unblock() failed, %s\n", strerror(err));
    // Opening again (a layer put on top of a live stack) asks for write
    // readiness once more, which brings a fresh `on_io_ready`.
    reg_.interest = EVL_read | EVL_write | EVL_error;
    paused_ = false;
    if (loop().sock_watch(reg_) != 0 && !dead_) {
        // A socket the loop cannot watch would never report anything.
        io_pipe_cb* c = fail();
        c->on_io_error("hmm", -1);
    }
}

io_pipe_cb* tcp_pipe::fail()
{
    loop().sock_unwatch(reg_);
    paused_ = true;
    dead_ |= dead_reported;
    return cb_;
}

void tcp_pipe::on_event(evl_sock&, uint32_t events)
{
    ref_ptr<tcp_pipe> hold(this);
    if (dead_ || !cb_)
        return;
    if (events & EVL_write) {
        reg_.interest &= ~(EVL_write | EVL_error);
        loop().sock_watch(reg_);
        cb_->on_io_ready();
        if (dead_ || paused_)
            return; // a user that paused hears nothing more until it resumes
    }
    if (events & EVL_read) {
        int64_t t0 = loop().clock_ms();
        for (;;) {
            rbuf_.resize(read_size);
            int err;
            ssize_t n = sk_recv(reg_.sock, rbuf_.data(), read_size, err);
            if (n < 0) {
                if (sk_would_block(err))
                    break;
                fail()->on_io_error("recv", err);
                return;
            }
            if (n == 0) {
                fail()->on_io_close();
                return;
            }
            rbuf_.resize(n);
            cb_->on_io_read(rbuf_);
            if (dead_ || paused_)
                return;
            if (static_cast<int32_t>(static_cast<uint32_t>(t0) + read_budget_ms -
                                     static_cast<uint32_t>(loop().clock_ms())) < 0) {
                log_printf("tcp: laggy read, breaking out..\n");
                break; // the socket is still readable: the next turn goes on
            }
        }
    }
    if (events & EVL_error) {
        // The socket's own error says why (a refused or unreachable
        // connect); -1 when it has none to tell.
        const int err = sk_error(reg_.sock);
        fail()->on_io_error("hmm", err > 0 ? err : -1);
    }
}

int32_t tcp_pipe::write(bytes& data)
{
    if (!cb_ || dead_)
        return 0;
    ref_ptr<tcp_pipe> hold(this);
    int err;
    ssize_t n = sk_send(reg_.sock, data.data(), data.size(), err);
    if (n < 0) {
        if (!sk_would_block(err)) {
            fail()->on_io_error("send", err);
            return 0;
        }
        n = 0;
    }
    if (static_cast<size_t>(n) < data.size() && !(reg_.interest & EVL_write)) {
        reg_.interest |= EVL_write;
        if (!paused_)
            loop().sock_watch(reg_);
    }
    return static_cast<int32_t>(n);
}

void tcp_pipe::close()
{
    if (dead_ & dead_closed) {
        log_printf("dbg: duplicate close() for tcp_pipe %p\n", static_cast<void*>(this));
        return;
    }
    dead_ |= dead_closed;
    loop().sock_unwatch(reg_);
    release();
}

void tcp_pipe::pause()
{
    if (!cb_ || dead_)
        return;
    paused_ = true;
    loop().sock_unwatch(reg_);
}

void tcp_pipe::resume()
{
    if (!cb_ || dead_)
        return;
    paused_ = false;
    loop().sock_watch(reg_);
}
