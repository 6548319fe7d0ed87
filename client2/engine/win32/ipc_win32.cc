/*
 * Serves the control socket on the event loop. An accepted connection waits as a greeting for its
 * hello byte; read_hello then checks the peer and the client cap, answers with one byte, and admit
 * moves the descriptor into a pipe stack for the hub. Pausing and resting after a failed accept
 * are flags that watch() turns into loop registrations. The settings are read again at each accept
 * and each valid hello from an admitted user, so new buffer sizes and caps need no new listen.
 */
#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/win32/ipc_client_pipe.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"
#include "platform/pipe_path.h"
#include "platform/socket.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obj_pipe.h"

#include <cstring>
#include <unistd.h>

namespace {

// The server's one-byte answers. A client that times out, sends a wrong byte or has no readable
// credentials is closed without one.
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
                // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex),
                // written below as F0 9F 98 80. The low half is skipped, or it would be encoded a
                // second time.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            name += char(c);
        } else if (c < 0x800) {
            // The lead byte takes the top bits, each later byte six more: E9 becomes C3 A9.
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
    s.max_clients = cfg.ipc_max_clients;
    return s;
}

// One connection waiting for its hello byte, on the loop, for at most the
// greeting's time limit.
class ipc_win32::greeting : public evl_cb {
public:
    greeting(ipc_win32& server, int fd, uint32_t limit_ms)
        : evl_cb(server.loop()), server_(server), reg(this, fd), timer(this, limit_ms)
    {
    }
    // Owns the descriptor: destroying a greeting closes the connection, unless admit has set
    // reg.sock to -1 to take it over. Unwatched before the close, because the system may reuse the
    // number at once.
    ~greeting() override
    {
        if (reg.registered())
            loop().sock_unwatch(reg);
        if (reg.sock >= 0)
            sk_close(reg.sock);
    }
    void on_event(evl_sock&, uint32_t) override { server_.read_hello(*this); }
    // A client that said nothing in time gets nothing.
    void on_timer(evl_timer&) override { server_.end_greeting(*this); }

    ipc_win32& server_;
    evl_sock reg;
    evl_timer timer;
};

ipc_win32::ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop)
    : ipc_win32(hub, std::move(read_settings), loop, limits())
{
}

ipc_win32::ipc_win32(ipc_hub& hub, std::function<settings()> read_settings, evl& loop, limits lim)
    : evl_cb(loop),
      hub_(hub),
      read_settings_(std::move(read_settings)),
      limits_(lim),
      tally_(std::make_shared<ipc_tally>()),
      budget_(std::make_shared<dgm_budget>())
{
}

// Ends the listener and the waiting greetings. Admitted connections are not closed here; they hold
// their own reference to the tally.
ipc_win32::~ipc_win32() { close(); }

uint32_t ipc_win32::clients() const { return tally_->clients; }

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
    if (listener_.own_group) {
        // Members of the group cannot reach such a socket: say why once.
        std::string user = local_user_name(uint32_t(::geteuid()));
        log_printf("ipc: user [%s] may not give the socket to the group %s, it keeps the user's own group\n",
                   user.c_str(), group);
    }
    listen_reg_.sock = listener_.fd;
    // Through watch(), so that a pause made before listen stays in force.
    watch();
    log_printf("ipc: init(%s) ok\n", path.c_str());
    return true;
}

void ipc_win32::close()
{
    loop().timer_cancel(rest_timer_);
    resting_ = false;
    greetings_.clear();
    if (listener_.fd < 0)
        return;
    loop().sock_unwatch(listen_reg_);
    // With -1 here watch() leaves the listener alone, so a later pause or resume does not touch a
    // closed socket.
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
    // Nothing is accepted or read while paused; greetings keep their time
    // limits, so a pause cannot keep a silent client.
    if (listen_reg_.sock >= 0) {
        if (paused_ || resting_) {
            loop().sock_unwatch(listen_reg_);
        } else {
            listen_reg_.interest = EVL_read;
            if (int err = loop().sock_watch(listen_reg_))
                log_printf("ipc: watch listener: %s\n", std::strerror(err));
        }
    }
    for (auto it = greetings_.begin(); it != greetings_.end();) {
        // The iterator moves on before the body runs, because end_greeting erases the element of
        // g.
        greeting& g = **it++;
        if (paused_) {
            loop().sock_unwatch(g.reg);
        } else if (!g.reg.registered()) {
            g.reg.interest = EVL_read;
            if (int err = loop().sock_watch(g.reg)) {
                log_printf("ipc: watch connection: %s\n", std::strerror(err));
                end_greeting(g);
            }
        }
    }
}

void ipc_win32::on_event(evl_sock& reg, uint32_t)
{
    // Several a turn, so that a crowd of connections does not queue a
    // client behind it for a turn each; a bound, so that it cannot hold
    // the loop either.
    if (&reg != &listen_reg_)
        return;
    for (int i = 0; i < accept_batch && listen_reg_.sock >= 0 && !resting_ && !paused_; ++i)
        if (!accept_one())
            break;
}

// True when a connection was taken off the queue, even if it could not be watched; false ends the
// caller's batch. After a real error the listener rests until rest_timer_ fires: a lasting one,
// such as no free descriptors, would leave it readable and wake the loop without pause.
bool ipc_win32::accept_one()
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
        return false;
    }
    log_printf("ipc: new connection\n");
    current_ = read_settings_();
    // The setting is in KiB: 64 gives 65536 bytes. A size that cannot be set is logged and the
    // connection goes on.
    int size = static_cast<int>(current_.pipe_buff_kib * 1024);
    if (int e = sk_set_sndbuf(fd, size))
        log_printf("ipc: SO_SNDBUF: %s\n", std::strerror(e));
    if (int e = sk_set_rcvbuf(fd, size))
        log_printf("ipc: SO_RCVBUF: %s\n", std::strerror(e));
    greetings_.push_back(std::make_unique<greeting>(*this, fd, limits_.hello_ms));
    greeting& g = *greetings_.back();
    loop().timer_set(g.timer);
    g.reg.interest = EVL_read;
    if (int e = loop().sock_watch(g.reg)) {
        log_printf("ipc: watch connection: %s\n", std::strerror(e));
        end_greeting(g);
    }
    return true;
}

void ipc_win32::on_timer(evl_timer& t)
{
    if (&t == &rest_timer_) {
        loop().timer_cancel(rest_timer_);
        resting_ = false;
        watch();
    }
}

// Every path that calls end_greeting, admit included, destroys g, so nothing may use g afterwards;
// the greeting's own on_event returns straight after this call.
void ipc_win32::read_hello(greeting& g)
{
    int fd = g.reg.sock;
    uint8_t byte = 0xff;
    int err = 0;
    // Exactly one byte: whatever follows is the client's first framed
    // message and belongs to the pipe stack.
    ssize_t n = sk_recv(fd, &byte, 1, err);
    if (n < 0 && sk_would_block(err))
        return;
    // Also covers a peer that closed (n is 0) and a failed read.
    if (n != 1 || byte != 0) {
        end_greeting(g);
        return;
    }
    local_peer who;
    if (local_peer_cred(fd, who) != 0) {
        end_greeting(g);
        return;
    }
    std::string user = local_user_name(who.uid);
    log_printf("ipc: connection from [%s]\n", user.c_str());
    if (!local_peer_admitted(who, group)) {
        log_printf("ipc: user [%s] refused\n", user.c_str());
        uint8_t answer = hello_refused;
        sk_send(fd, &answer, 1, err);
        end_greeting(g);
        return;
    }
    current_ = read_settings_();
    // With a cap of 4, the client that finds 3 connected is admitted and the next is refused; a
    // cap of 0 refuses everyone. admit raises the count within this same call, so two greetings
    // cannot both take the last place.
    if (tally_->clients >= current_.max_clients) {
        // A burst of clients (or one that opens connection after
        // connection) must not flood the log either.
        if (!refusing_)
            log_printf("ipc: %u clients connected, the most there may be; refusing new ones\n", tally_->clients);
        refusing_ = true;
        uint8_t answer = hello_refused;
        sk_send(fd, &answer, 1, err);
        end_greeting(g);
        return;
    }
    // Ends the run of refusals, so that the next one is logged again.
    refusing_ = false;
    uint8_t answer = hello_ok;
    // Sent before the pipe stack exists, so the answer precedes any framed message.
    if (sk_send(fd, &answer, 1, err) != 1) {
        end_greeting(g);
        return;
    }
    log_printf("ipc: user [%s]\n", user.c_str());
    admit(g);
}

void ipc_win32::admit(greeting& g)
{
    int fd = g.reg.sock;
    loop().sock_unwatch(g.reg);
    // Takes the descriptor from the greeting, whose destructor would otherwise close it.
    g.reg.sock = -1;
    end_greeting(g);
    // The limit is a u32 count of bytes; larger settings mean "as much as fits".
    uint32_t limit = ipc_frame_limit(current_.io_buff_mib);
    // One budget for all admitted connections, set anew at each admission: eight full frames
    // unless limits_ gives a figure. Widened before multiplying, since a limit of 1 GiB times 8
    // would wrap to 0 in 32 bits.
    budget_->limit = limits_.unfinished_bytes ? size_t(limits_.unfinished_bytes) : size_t(limit) * 8;
    io_pipe* obj = obj_pipe_create(fd, loop());
    io_pipe* buf = buf_pipe_create(obj, limit);
    dgm_pipe* dgm = dgm_pipe_create(buf, limit, false);
    dgm->share_budget(budget_);
    // Built from the descriptor upward; creating the top pipe is what counts the client, and the
    // hub gets that pipe alone.
    io_pipe* top = new ipc_client_pipe(dgm, tally_, limits_.first_request_ms, loop());
    hub_.ipc_add_client(top);
}

void ipc_win32::end_greeting(greeting& g)
{
    for (auto it = greetings_.begin(); it != greetings_.end(); ++it) {
        if (it->get() == &g) {
            greetings_.erase(it);
            return;
        }
    }
}
