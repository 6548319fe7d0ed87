/*
 * Takes a new socket through unblocking, an optional bind and the connect, then hands it to a pipe
 * on the loop.
 */
#include "client2/engine/session/tcp_connect.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"
#include "stack/io_tcp_pipe.h"

tcp_pipe* tcp_connect(uint32_t bind_addr, uint16_t bind_port, uint32_t addr, uint16_t port, int& sock, evl& loop)
{
    int fd = -1;
    if (int err = sk_tcp_create(fd)) {
        log_printf("sys: socket() failed, %d\n", err);
        return nullptr;
    }
    // Must come before the connect, which would otherwise hold up the calling thread until it
    // ends.
    if (int err = sk_unblock(fd))
        log_printf("sys: sk_unblock() failed, %d\n", err);
    if (bind_addr || bind_port) {
        if (int err = sk_bind(fd, bind_addr, bind_port))
            log_printf("sys: sk_bind(%s:%d) failed, %d\n", ip4_to_text(bind_addr).c_str(), bind_port, err);
    }
    if (int err = sk_connect(fd, addr, port)) {
        log_printf("sys: sk_connect(%s:%d) failed, %d\n", ip4_to_text(addr).c_str(), port, err);
        sk_close(fd);
        return nullptr;
    }
    // Reached only once the connect is under way; earlier returns leave `sock` untouched.
    sock = fd;
    return tcp_pipe_create(fd, loop);
}
