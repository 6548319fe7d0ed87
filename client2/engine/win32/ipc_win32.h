#pragma once

// The engine's end of the local control link: a Unix-domain stream socket
// (platform/local_socket.h) where user interfaces and the command-line
// client connect. Each connection is greeted (`RpcHelo`): the client writes
// one byte 0 within 500 ms; the engine answers 0 when the client's user may
// use it (root, the engine's own user, or a member of the group "tarnell",
// as the kernel's peer credentials say) and 1 otherwise, closing the
// connection after a 1. An admitted connection becomes the pipe stack
// `obj_pipe` > `buf_pipe` > `dgm_pipe` and goes to `ipc_hub::ipc_add_client`.
//
// One connection is greeted at a time, as one pipe instance listens at a
// time; the others wait in the socket's backlog. The greeting waits for its
// byte on the loop instead of blocking it, so a silent client delays only
// the clients behind it. Owned by the host; loop thread only.

#include "client2/engine/ipc/ipc_server.h"
#include "events/evl.h"
#include "platform/local_socket.h"

#include <cstdint>
#include <functional>
#include <string>

class ipc_hub;
class win32_config;

// The socket path comes from pipe_socket_path (platform/pipe_path.h), the
// same mapping every client uses.
class ipc_win32 : public ipc_server, public evl_cb {
public:
    // What each listen and each greeting reads from the settings.
    struct settings {
        std::string pipe_name;      // Win32.IpcPipe
        uint32_t pipe_buff_kib = 8; // Ipc.PipeBuff: socket buffers of each connection
        uint32_t io_buff_mib = 1;   // Ipc.IoBuff: backlog limit and largest message
    };

    ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop);
    ~ipc_win32() override;

    bool listen() override;
    void close() override;
    void pause() override;
    void resume() override;

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer& t) override;

    static constexpr uint32_t hello_timeout_ms = 500;
    // How long the listener rests after accept failed for want of
    // descriptors or memory: the pending connection keeps the socket
    // readable, and retrying at once would spin the loop and flood the log.
    static constexpr uint32_t accept_rest_ms = 1000;
    // The group whose members may use the engine besides root and the
    // engine's own user.
    static constexpr const char* group = "tarnell";

private:
    void accept_one();
    void read_hello();
    // Ends the greeting of the current connection (closing it unless it was
    // handed on) and listens for the next one.
    void end_greeting();
    void watch();

    ipc_hub& hub_;
    std::function<settings()> read_settings_;
    local_listener listener_;
    evl_sock listen_reg_{this};
    evl_sock greet_reg_{this};
    evl_timer greet_timer_{this, hello_timeout_ms};
    evl_timer rest_timer_{this, accept_rest_ms};
    settings current_;
    bool paused_ = false;
    bool resting_ = false;
};

// The server's settings as the engine's settings hold them.
ipc_win32::settings ipc_win32_settings(const win32_config& cfg);
