/*
 * Passes a watched socket's read events to the user and, on destruction, clears the holder, ends
 * the watch and closes the socket.
 */
#include "client2/engine/transport/icmp_sock.h"

#include "common/log.h"
#include "platform/socket.h"

#include <cstring>

icmp_sock::icmp_sock(evl& loop, icmp_sock_cb* user, int fd, icmp_sock** holder)
    : evl_cb(loop), user_(user), holder_(holder)
{
    ev_.sock = fd;
    ev_.interest = EVL_read;
    if (fd >= 0) {
        if (int err = loop.sock_watch(ev_))
            log_printf("raw: watch %d: %s\n", fd, strerror(err));
    }
}

icmp_sock::~icmp_sock()
{
    // The holder may point to another socket by now, which must stay.
    if (holder_ && *holder_ == this)
        *holder_ = nullptr;
    loop().sock_unwatch(ev_);
    if (ev_.sock >= 0)
        sk_close(ev_.sock);
}

void icmp_sock::on_event(evl_sock& reg, uint32_t)
{
    if (!ASSERT(&reg == &ev_))
        return;
    // Keeps this object alive if the user drops its reference while reading.
    ref_ptr<icmp_sock> hold(this);
    user_->on_icmp_read(*this);
}
