#include "stack/io_crypto_pipe.h"

#include <openssl/crypto.h>

#include "clisrv/msg_crypto.h"
#include "common/log.h"

crypto_pipe::crypto_pipe(io_pipe* lower, std::unique_ptr<msg_crypto> protection)
    : io_(lower), mc_(std::move(protection))
{
}

crypto_pipe::~crypto_pipe()
{
    OPENSSL_cleanse(plain_.data(), plain_.size());
}

void crypto_pipe::open(io_pipe_cb* _cb)
{
    io_pipe* io = io_;
    if (!ASSERT(!cb_ && _cb) || !ASSERT(io))
        return;
    cb_ = _cb;
    io->open(this);
}

int32_t crypto_pipe::write(bytes& pkt)
{
    if (!io_ || dead_)
        return 0;
    if (!ASSERT(pkt.size() > 8))
        return 0;
    // The plain message is kept until the pipe below has decided, so a
    // refused write can be undone.
    plain_.assign(pkt);
    uint32_t seq = mc_->tseq;
    if (!mc_->protect(pkt, false))
        return 0;
    busy_++;
    int32_t took = io_->write(pkt);
    busy_--;
    if (took <= 0 && !closed_) {
        mc_->tseq = seq;
        pkt.swap(plain_);
    }
    OPENSSL_cleanse(plain_.data(), plain_.size());
    plain_.clear();
    if (closed_ && !busy_)
        delete this;
    return took;
}

void crypto_pipe::close()
{
    io_pipe* io = io_;
    if (!ASSERT(io))
        return;
    io_ = nullptr;
    cb_ = nullptr;
    io->close();
    if (busy_)
        closed_ = true;
    else
        delete this;
}

void crypto_pipe::pause()
{
    if (io_)
        io_->pause();
}

void crypto_pipe::resume()
{
    if (io_)
        io_->resume();
}

// Each handler reaches the user as its last action: the user may close, and
// so delete, the pipe inside.

void crypto_pipe::on_io_ready()
{
    if (cb_)
        cb_->on_io_ready();
}

void crypto_pipe::on_io_read(bytes& msg)
{
    if (!cb_ || dead_)
        return;
    bool keyed = mc_->ready();
    bool ok = mc_->unprotect(msg);
    if (ok && keyed) {
        ok = mc_->rseq == next_rseq_;
        next_rseq_++;
    }
    if (!ok) {
        dead_ = true;
        cb_->on_io_error("decrypt", 0);
        return;
    }
    cb_->on_io_read(msg);
}

void crypto_pipe::on_io_close()
{
    if (cb_)
        cb_->on_io_close();
}

void crypto_pipe::on_io_error(const char* text, int32_t code)
{
    dead_ = true;
    if (cb_)
        cb_->on_io_error(text, code);
}
