#pragma once

// The engine's end of the local control link: a Unix-domain stream socket
// (platform/local_socket.h) where user interfaces and the command-line
// client connect. Each connection is greeted (`RpcHelo`): the client writes
// one byte 0 within 500 ms; the engine answers 0 when the client's user may
// use it (root, the engine's own user, or a member of the group "tarnell",
// as the kernel's peer credentials say) and 1 otherwise, closing the
// connection after a 1. An admitted connection becomes the pipe stack
// `obj_pipe` > `buf_pipe` > `dgm_pipe` > `ipc_client_pipe` and goes to
// `ipc_hub::ipc_add_client`.
//
// Each connection is greeted on its own, waiting on the loop, so a silent
// one delays nobody; one that has not sent its byte within `hello_ms` is
// closed without an answer. At most `Ipc.MaxClients` admitted connections
// are open at a time: a greeting that would go past that is answered 1 and
// closed (logged once per burst). An admitted connection whose first
// message does not come within `first_request_ms` is closed, and the
// messages that all connections have begun and not finished may hold at
// most `unfinished_bytes` together; the connection whose data goes past
// that is closed. Owned by the host; loop thread only.

#include "client2/engine/ipc/ipc_server.h"
#include "events/evl.h"
#include "platform/local_socket.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

class ipc_hub;
class win32_config;
struct dgm_budget;
struct ipc_tally;

// The socket path comes from pipe_socket_path (platform/pipe_path.h), the
// same mapping every client uses.
class ipc_win32 : public ipc_server, public evl_cb {
public:
    // What each listen and each greeting reads from the settings.
    struct settings {
        std::string pipe_name;      // Win32.IpcPipe
        uint32_t pipe_buff_kib = 8; // Ipc.PipeBuff: socket buffers of each connection
        uint32_t io_buff_mib = 1;   // Ipc.IoBuff: backlog limit and largest message
        uint32_t max_clients = 64;  // Ipc.MaxClients: admitted connections open at a time
    };
    // The bounds on each connection that no setting names; tests shorten
    // them.
    struct limits {
        uint32_t hello_ms = 500;
        uint32_t first_request_ms = 5000;
        // Of all unfinished messages together; 0: eight of the largest
        // message (Ipc.IoBuff), enough for every client of a machine.
        uint64_t unfinished_bytes = 0;
    };

    ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop);
    ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop, limits lim);
    ~ipc_win32() override;

    bool listen() override;
    void close() override;
    void pause() override;
    void resume() override;

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer& t) override;

    // Admitted connections still open.
    uint32_t clients() const;

    // How long the listener rests after accept failed for want of
    // descriptors or memory: the pending connection keeps the socket
    // readable, and retrying at once would spin the loop and flood the log.
    static constexpr uint32_t accept_rest_ms = 1000;
    static constexpr int accept_batch = 32;
    // The group whose members may use the engine besides root and the
    // engine's own user. An engine whose user is neither root nor in it
    // cannot give the socket to it: the socket keeps that user's group
    // (still 0660), which listen() logs.
    static constexpr const char* group = "tarnell";

private:
    class greeting;

    // False when nothing more is to be accepted now.
    bool accept_one();
    void read_hello(greeting& g);
    // Ends a greeting, closing its connection unless it was handed on.
    void end_greeting(greeting& g);
    // Hands the greeted connection to the engine.
    void admit(greeting& g);
    void watch();

    ipc_hub& hub_;
    std::function<settings()> read_settings_;
    limits limits_;
    local_listener listener_;
    evl_sock listen_reg_{this};
    evl_timer rest_timer_{this, accept_rest_ms};
    settings current_;
    std::list<std::unique_ptr<greeting>> greetings_;
    std::shared_ptr<ipc_tally> tally_;
    std::shared_ptr<dgm_budget> budget_;
    bool paused_ = false;
    bool resting_ = false;
    bool refusing_ = false; // a burst of refusals at the cap is under way
};

// The server's settings as the engine's settings hold them.
ipc_win32::settings ipc_win32_settings(const win32_config& cfg);
