#pragma once

// TCP sockets that the servers have the engine open or accept (server-
// directed sockets). A `tcp_sock` owns the pipe stack on its socket: the
// TCP pipe below and the message framing above it (frames carry their own
// length field, at most 0x80000 bytes, delivered whole). It belongs to the
// engine's map by its id until a link takes it over; the link then holds
// it. In state 3 (connected) its frames go to the link it carries, or to
// the echo test when the id's server half is 0; earlier frames are ignored.
// Loop thread only; the user may close the socket inside any callback.

#include "common/msg.h"
#include "common/gauge.h"
#include "common/refcnt.h"
#include "events/evl.h"
#include "stack/io_pipe.h"
#include "stack/io_proxy_pipe.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

class evl;
class tcp_serv;
class tcp_sock;

extern gauge tcp_sock_gauge;
struct link;

// A server-directed socket's id: the server's half and the client's half,
// printed "sk %lu.%lu".
using tcp_sock_id = std::pair<uint32_t, uint32_t>;

enum : uint8_t {
    TCPS_echo = 0,       // an echo test socket that is not connecting yet
    TCPS_made = 1,       // bound and idle
    TCPS_connecting = 2, // connecting, or accepted and not ready yet
    TCPS_connected = 3,
    TCPS_closed = 4,
};

// What the engine does with a server-directed socket's events (the
// connection handling of the server session).
class tcp_sock_cb {
public:
    virtual ~tcp_sock_cb() = default;
    virtual void on_tcp_sock_connected(tcp_sock& s) = 0;
    virtual void on_tcp_sock_closed(tcp_sock& s) = 0;
    // A frame of an echo test socket (server half 0).
    virtual void on_tcp_pong(tcp_sock& s, bytes& frame) = 0;
    // A frame of a socket that carries a link.
    virtual void on_tcp_link_frame(tcp_sock& s, bytes& frame) = 0;
};

class tcp_sock final : public io_pipe_cb, public evl_cb, public ref_counted {
public:
    static constexpr uint32_t max_frame = 0x80000;
    // What may wait to be sent before frames are dropped.
    static constexpr uint32_t backlog_max = 0x400000;

    // Stacks the pipes on `fd` (connected or connecting) and opens them,
    // unless `idle`: an idle socket keeps `fd` until start(). With a
    // `registry` the socket is filed there by its id until it goes.
    tcp_sock(evl& loop, tcp_sock_cb* user, int fd, tcp_sock_id id,
             std::map<tcp_sock_id, tcp_sock*>* registry = nullptr, bool idle = false);
    ~tcp_sock() override;

    // Stacks the pipes on the socket whose connect was just started: an
    // HTTP CONNECT tunnel first when `proxy` is given (it must outlive the
    // socket), then message framing unless the socket is an echo socket
    // (server half 0), which keeps the byte stream.
    void start(const proxy_target* proxy);
    // Reports the socket closed when it is not connected `ms` from now.
    void close_after(uint32_t ms);
    // Files the socket in `registry` from now on (null: in none; a link
    // took it over). The registry it leaves must have let it go already.
    void set_registry(std::map<tcp_sock_id, tcp_sock*>* registry);
    // The socket of an idle socket; -1 once its pipes are stacked.
    int fd() const { return fd_; }

    // Writes one frame (its own length field first); false when the pipe
    // did not take it whole.
    bool write(bytes& frame);
    // Closes the pipe stack; events stop.
    void close();

    tcp_sock_id id;
    uint8_t state = TCPS_made;
    tcp_serv* listener = nullptr;   // the listener that accepted it
    struct link* carried = nullptr; // the link it carries, set by the link's maker
    std::string text;               // what the session keeps with the socket
    uint32_t number = 0;
    uint64_t dropped = 0;           // frames refused by a full backlog
    uint32_t remote_ip4 = 0;        // where it connects to, or who connected
    uint16_t remote_port = 0;
    // An echo test: the cookie sent, the answer expected, the send time (ms).
    uint32_t cookie = 0;
    uint32_t expected = 0;
    uint64_t sent_ms = 0;
    // What the proxy is asked for, when the connection goes through it.
    std::unique_ptr<proxy_target> via_proxy;

private:
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    tcp_sock_cb* user_;
    io_pipe* pipe_ = nullptr;
    int fd_ = -1;                   // an idle socket's, until start()
    evl_timer timeout_{this};
    std::map<tcp_sock_id, tcp_sock*>* registry_;
};
