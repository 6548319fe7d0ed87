#include "client2/engine/transport/tcp_sock.h"

#include "client2/engine/transport/tcp_serv.h"
#include "common/log.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_tcp_pipe.h"

gauge tcp_sock_gauge("tcp_sock");

tcp_sock::tcp_sock(evl& loop, tcp_sock_cb* user, int fd, tcp_sock_id sid, std::map<tcp_sock_id, tcp_sock*>* registry)
    : id(sid), user_(user), registry_(registry)
{
    gauge_inc(tcp_sock_gauge);
    // Link frames carry their own length field (header mode), so a frame
    // reaches the receive path whole, exactly as the peer sealed it.
    pipe_ = dgm_pipe_create(tcp_pipe_create(fd, loop), max_frame, true);
    pipe_->open(this);
    if (registry_)
        (*registry_)[id] = this;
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
    log_printf("tcp: sk %lu.%lu %s, %d\n", static_cast<unsigned long>(id.first),
               static_cast<unsigned long>(id.second), text, code);
    ref_ptr<tcp_sock> hold(this);
    user_->on_tcp_sock_closed(*this);
}
