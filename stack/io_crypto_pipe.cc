#include "stack/io_crypto_pipe.h"

#include <openssl/crypto.h>

#include "clisrv/msg_crypto.h"
#include "common/log.h"

crypto_pipe::crypto_pipe(io_pipe* lower, std::unique_ptr<msg_crypto> protection)
    : io_filter_pipe(lower), mc_(std::move(protection))
{
}

crypto_pipe::~crypto_pipe()
{
    OPENSSL_cleanse(plain_.data(), plain_.size());
}

void crypto_pipe::open(io_pipe_cb* _cb)
{
    if (ASSERT(!cb_))
        io_filter_pipe::open(_cb);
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
    // The user may close the pipe inside the write below (on an error it
    // hears of there); the pipe stays until this call is done with it.
    hold self(this);
    int32_t took = io_->write(pkt);
    if (took <= 0 && io_) {
        mc_->tseq = seq;
        pkt.swap(plain_);
    }
    OPENSSL_cleanse(plain_.data(), plain_.size());
    plain_.clear();
    return took;
}

void crypto_pipe::on_io_read(bytes& msg)
{
    if (!cb_ || dead_)
        return;
    hold self(this);
    bool keyed = mc_->ready();
    bool ok = mc_->unprotect(msg);
    if (ok && keyed) {
        ok = mc_->rseq == next_rseq_;
        next_rseq_++;
    }
    if (!ok) {
        dead_ = true;
        OPENSSL_cleanse(msg.data(), msg.size());
        cb_->on_io_error("decrypt", 0);
        return;
    }
    cb_->on_io_read(msg);
    // The servers' messages carry secrets too (an enrolment's login
    // password): the clear text goes before the buffer is given back, as
    // on the way out.
    OPENSSL_cleanse(msg.data(), msg.size());
}

void crypto_pipe::on_io_error(const char* text, int32_t code)
{
    dead_ = true;
    io_filter_pipe::on_io_error(text, code);
}
