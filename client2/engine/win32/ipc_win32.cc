#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/win32/win32_config.h"
#include "common/log.h"
#include "platform/pipe_path.h"
#include "platform/socket.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obj_pipe.h"

#include <cstring>

namespace {

constexpr uint8_t hello_ok = 0;
constexpr uint8_t hello_refused = 1;

} // namespace

ipc_win32::settings ipc_win32_settings(const win32_config& cfg)
{
    ipc_win32::settings s;
    // The name is kept in UTF-16 for the settings file; paths are UTF-8.
    std::string name;
    for (size_t i = 0; i < cfg.pipe_name.size(); ++i) {
        uint32_t c = cfg.pipe_name[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < cfg.pipe_name.size()) {
            uint32_t lo = cfg.pipe_name[i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            name += char(c);
        } else if (c < 0x800) {
            name += char(0xC0 | c >> 6);
            name += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            name += char(0xE0 | c >> 12);
            name += char(0x80 | (c >> 6 & 0x3F));
            name += char(0x80 | (c & 0x3F));
        } else {
            name += char(0xF0 | c >> 18);
            name += char(0x80 | (c >> 12 & 0x3F));
            name += char(0x80 | (c >> 6 & 0x3F));
            name += char(0x80 | (c & 0x3F));
        }
    }
    s.pipe_name = name;
    s.pipe_buff_kib = cfg.ipc_pipe_buff;
    s.io_buff_mib = cfg.ipc_io_buff;
    return s;
}

ipc_win32::ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop)
    : evl_cb(loop), hub_(hub), read_settings_(std::move(read_settings))
{
}

ipc_win32::~ipc_win32() { close(); }

bool ipc_win32::listen()
{
    if (!ASSERT(listener_.fd < 0))
        return true;
    current_ = read_settings_();
    std::string path = pipe_socket_path(current_.pipe_name);
    if (path.empty()) {
        log_printf("ipc: init(), bad pipe name [%s]\n", current_.pipe_name.c_str());
        return false;
    }
    int err = local_listen(path, group, listener_);
    if (err) {
        log_printf("ipc: init(), listen(%s) failed, %s\n", path.c_str(), std::strerror(err));
        return false;
    }
    listen_reg_.sock = listener_.fd;
    watch();
    log_printf("ipc: init(%s) ok\n", path.c_str());
    return true;
}

void ipc_win32::close()
{
    loop().timer_cancel(greet_timer_);
    loop().timer_cancel(rest_timer_);
    resting_ = false;
    if (greet_reg_.sock >= 0) {
        loop().sock_unwatch(greet_reg_);
        sk_close(greet_reg_.sock);
        greet_reg_.sock = -1;
    }
    if (listener_.fd < 0)
        return;
    loop().sock_unwatch(listen_reg_);
    listen_reg_.sock = -1;
    local_unlisten(listener_);
    log_printf("ipc: shutdown\n");
}

void ipc_win32::pause()
{
    paused_ = true;
    watch();
}

void ipc_win32::resume()
{
    paused_ = false;
    watch();
}

void ipc_win32::watch()
{
    // The listener rests while a connection is greeted; nothing is watched
    // while paused.
    bool greeting = greet_reg_.sock >= 0;
    if (listen_reg_.sock >= 0) {
        if (paused_ || greeting || resting_) {
            loop().sock_unwatch(listen_reg_);
        } else {
            listen_reg_.interest = EVL_read;
            if (int err = loop().sock_watch(listen_reg_))
                log_printf("ipc: watch listener: %s\n", std::strerror(err));
        }
    }
    if (greeting) {
        if (paused_) {
            loop().sock_unwatch(greet_reg_);
        } else {
            greet_reg_.interest = EVL_read;
            if (int err = loop().sock_watch(greet_reg_)) {
                log_printf("ipc: watch connection: %s\n", std::strerror(err));
                end_greeting();
            }
        }
    }
}

void ipc_win32::on_event(evl_sock& reg, uint32_t)
{
    if (&reg == &listen_reg_)
        accept_one();
    else if (&reg == &greet_reg_)
        read_hello();
}

void ipc_win32::accept_one()
{
    int fd;
    int err = sk_accept(listener_.fd, fd);
    if (err) {
        if (!sk_would_block(err)) {
            log_printf("ipc: accept: %s\n", std::strerror(err));
            resting_ = true;
            loop().timer_set(rest_timer_);
            watch();
        }
        return;
    }
    log_printf("ipc: new connection\n");
    current_ = read_settings_();
    int size = static_cast<int>(current_.pipe_buff_kib * 1024);
    if (int e = sk_set_sndbuf(fd, size))
        log_printf("ipc: SO_SNDBUF: %s\n", std::strerror(e));
    if (int e = sk_set_rcvbuf(fd, size))
        log_printf("ipc: SO_RCVBUF: %s\n", std::strerror(e));
    greet_reg_.sock = fd;
    greet_timer_.interval = hello_timeout_ms;
    loop().timer_set(greet_timer_);
    watch();
}

void ipc_win32::on_timer(evl_timer& t)
{
    if (&t == &rest_timer_) {
        loop().timer_cancel(rest_timer_);
        resting_ = false;
        watch();
        return;
    }
    // A client that said nothing in time gets nothing.
    end_greeting();
}

void ipc_win32::read_hello()
{
    int fd = greet_reg_.sock;
    uint8_t byte = 0xff;
    int err = 0;
    // Exactly one byte: whatever follows is the client's first framed
    // message and belongs to the pipe stack.
    ssize_t n = sk_recv(fd, &byte, 1, err);
    if (n < 0 && sk_would_block(err))
        return;
    if (n != 1 || byte != 0) {
        end_greeting();
        return;
    }
    local_peer who;
    if (local_peer_cred(fd, who) != 0) {
        end_greeting();
        return;
    }
    std::string user = local_user_name(who.uid);
    log_printf("ipc: connection from [%s]\n", user.c_str());
    if (!local_peer_admitted(who, group)) {
        log_printf("ipc: user [%s] refused\n", user.c_str());
        uint8_t answer = hello_refused;
        sk_send(fd, &answer, 1, err);
        end_greeting();
        return;
    }
    uint8_t answer = hello_ok;
    if (sk_send(fd, &answer, 1, err) != 1) {
        end_greeting();
        return;
    }
    log_printf("ipc: user [%s]\n", user.c_str());
    loop().timer_cancel(greet_timer_);
    loop().sock_unwatch(greet_reg_);
    greet_reg_.sock = -1;
    // The limit is a u32 count of bytes; larger settings mean "as much as fits".
    uint32_t mib = current_.io_buff_mib < 4095 ? current_.io_buff_mib : 4095;
    uint32_t limit = mib << 20;
    io_pipe* obj = obj_pipe_create(fd, loop());
    io_pipe* buf = buf_pipe_create(obj, limit);
    io_pipe* dgm = dgm_pipe_create(buf, limit, false);
    hub_.ipc_add_client(dgm);
    watch();
}

void ipc_win32::end_greeting()
{
    loop().timer_cancel(greet_timer_);
    if (greet_reg_.sock >= 0) {
        loop().sock_unwatch(greet_reg_);
        sk_close(greet_reg_.sock);
        greet_reg_.sock = -1;
    }
    watch();
}
