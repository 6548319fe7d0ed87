#include "client2/engine/transport/tcp_sock.h"

#include "client2/engine/transport/tcp_serv.h"
#include "common/log.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_proxy_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "platform/socket.h"

#include <cstring>

gauge tcp_sock_gauge("tcp_sock");

tcp_sock::tcp_sock(evl& loop, tcp_sock_cb* user, int fd, tcp_sock_id sid, std::map<tcp_sock_id, tcp_sock*>* registry,
    bool idle)
    : evl_cb(loop), id(sid), user_(user), fd_(fd), registry_(registry)
{
    gauge_inc(tcp_sock_gauge);
    if (registry_)
        (*registry_)[id] = this;
    if (!idle)
        start(nullptr);
}

void tcp_sock::start(const proxy_target* proxy)
{
    if (!ASSERT(fd_ >= 0 && !pipe_))
        return;
    // Link frames carry their own length field (header mode), so a frame
    // reaches the receive path whole, exactly as the peer sealed it. The
    // write-behind buffer takes every frame whole: a frame cut short by a
    // full socket would break the framing for good.
    io_pipe* p = tcp_pipe_create(fd_, loop());
    fd_ = -1;
    if (proxy)
        p = new proxy_pipe(p, proxy);
    p = buf_pipe_create(p, backlog_max);
    if (id.first != 0)
        p = dgm_pipe_create(p, max_frame, true);
    pipe_ = p;
    pipe_->open(this);
}

void tcp_sock::set_registry(std::map<tcp_sock_id, tcp_sock*>* registry)
{
    registry_ = registry;
    if (registry_)
        (*registry_)[id] = this;
}

void tcp_sock::close_after(uint32_t ms)
{
    timeout_.interval = ms;
    loop().timer_set(timeout_);
}

void tcp_sock::on_timer(evl_timer& t)
{
    loop().timer_cancel(t);
    log_printf("tcp: sk %lu.%lu, no answer in %u ms\n", static_cast<unsigned long>(id.first),
               static_cast<unsigned long>(id.second), t.interval);
    ref_ptr<tcp_sock> hold(this);
    close();
    user_->on_tcp_sock_closed(*this);
}

tcp_sock::~tcp_sock()
{
    if (registry_) {
        auto it = registry_->find(id);
        if (it != registry_->end() && it->second == this)
            registry_->erase(it);
    }
    if (listener)
        listener->forget(this);
    close();
    if (fd_ >= 0)
        sk_close(fd_);
    gauge_dec(tcp_sock_gauge);
}

bool tcp_sock::write(bytes& frame)
{
    if (!pipe_)
        return false;
    size_t n = frame.size();
    return pipe_->write(frame) == static_cast<int32_t>(n);
}

void tcp_sock::close()
{
    loop().timer_cancel(timeout_);
    if (io_pipe* p = pipe_) {
        pipe_ = nullptr;
        p->close();
    }
}

void tcp_sock::on_io_ready()
{
    ref_ptr<tcp_sock> hold(this);
    user_->on_tcp_sock_connected(*this);
}

void tcp_sock::on_io_read(bytes& data)
{
    if (state != TCPS_connected)
        return;
    ref_ptr<tcp_sock> hold(this);
    if (id.first == 0)
        user_->on_tcp_pong(*this, data);
    else if (carried)
        user_->on_tcp_link_frame(*this, data);
}

void tcp_sock::on_io_close()
{
    ref_ptr<tcp_sock> hold(this);
    user_->on_tcp_sock_closed(*this);
}

void tcp_sock::on_io_error(const char* text, int32_t code)
{
    // A peer that does not read costs the frames that do not fit; the
    // connection itself is fine.
    if (std::strcmp(text, "overflow") == 0) {
        dropped++;
        return;
    }
    log_printf("tcp: sk %lu.%lu %s, %d\n", static_cast<unsigned long>(id.first),
               static_cast<unsigned long>(id.second), text, code);
    ref_ptr<tcp_sock> hold(this);
    user_->on_tcp_sock_closed(*this);
}
