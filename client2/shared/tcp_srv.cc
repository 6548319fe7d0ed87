/*
 * Listens on a socket it is given and hands each accepted connection to a callback. The object
 * owns the listening socket from construction to destruction; start arms it, and the event loop
 * then calls on_event.
 */
#include "client2/shared/tcp_srv.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"

tcp_srv::tcp_srv(int fd, tcp_srv_cb* cb, evl& loop) : evl_cb(loop), ev(this, fd), cb(cb)
{
    ASSERT(fd >= 0);
    log_printf("dbg: created tcp_srv %p +\n", static_cast<void*>(this));
}

tcp_srv::~tcp_srv()
{
    // Unwatched before closing, so the loop never watches a closed descriptor.
    evl_sock_unwatch(ev);
    if (ev.sock >= 0)
        sk_close(ev.sock);
    log_printf("dbg: deleted tcp_srv %p -\n", static_cast<void*>(this));
}

bool tcp_srv::start()
{
    // Non-blocking first, so an accept with nothing pending cannot stall the loop. A failed step
    // leaves the socket for the destructor to close.
    if (int err = sk_unblock(ev.sock)) {
        log_printf("tcp: sk_unblock() failed, %d\n", err);
        return false;
    }
    if (int err = sk_listen(ev.sock, 5)) {
        log_printf("tcp: sk_listen() failed, %d\n", err);
        return false;
    }
    ev.interest = EVL_read;
    if (int err = evl_sock_watch(ev)) {
        log_printf("tcp: evl_sock_watch() failed, %d\n", err);
        return false;
    }
    return true;
}

void tcp_srv::on_event(evl_sock& reg, uint32_t events)
{
    ASSERT(&reg == &ev);
    if (!(events & EVL_read))
        return;
    int fd = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (int err = sk_accept(ev.sock, fd, ip, port)) {
        log_printf("tcp: sk_accept() failed, %d\n", err);
        return;
    }
    log_printf("tcp: accept(%lu) -> %lu, %s:%u\n", (unsigned long)ev.sock, (unsigned long)fd,
               ip4_to_text(ip).c_str(), port);
    // The new descriptor is not kept or closed here, so the callback must take it over.
    cb->on_accept(fd);
}
