#include "support/fake_engine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Waits until fd is readable, or the stop descriptor fires, or time runs out.
bool wait_readable(int fd, int stop_fd, int timeout_ms)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int rc;
    do
        rc = poll(p, 2, timeout_ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

bool read_exact(int fd, int stop_fd, void* out, size_t n)
{
    auto* b = static_cast<char*>(out);
    while (n) {
        if (!wait_readable(fd, stop_fd, 10000))
            return false;
        ssize_t got = recv(fd, b, n, 0);
        if (got <= 0)
            return false;
        b += got;
        n -= got;
    }
    return true;
}

// The frames of the connection, taken from reads of whatever has arrived,
// as the engine takes them: a burst of small requests costs a few reads, not
// two per frame.
class frame_reader {
public:
    frame_reader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

    // The next frame's message; false when the connection ended first.
    bool next(bytes& msg)
    {
        while (true) {
            if (buf_.size() - at_ >= 4) {
                const auto* p = reinterpret_cast<const uint8_t*>(buf_.data() + at_);
                const size_t n = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
                if (buf_.size() - at_ - 4 >= n) {
                    msg.assign(buf_, at_ + 4, n);
                    at_ += 4 + n;
                    return true;
                }
            }
            buf_.erase(0, at_);
            at_ = 0;
            char chunk[65536];
            if (!wait_readable(fd_, stop_fd_, 10000))
                return false;
            ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buf_.append(chunk, size_t(got));
        }
    }

private:
    int fd_;
    int stop_fd_;
    bytes buf_;
    size_t at_ = 0;
};

void write_all(int fd, const bytes& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += n;
    }
}

} // namespace

void fake_engine::link::send(const bytes& msg)
{
    bytes frame;
    msg_put_u32(frame, static_cast<uint32_t>(msg.size()));
    frame += msg;
    write_all(fd_, frame);
}

void fake_engine::link::send_burst(const std::vector<bytes>& msgs)
{
    bytes all;
    for (const bytes& m : msgs) {
        msg_put_u32(all, static_cast<uint32_t>(m.size()));
        all += m;
    }
    write_all(fd_, all);
}

void fake_engine::link::send_raw(const bytes& data) { write_all(fd_, data); }

fake_engine::fake_engine(const std::string& path) : path_(path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    unlink(path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 4) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
}

fake_engine::~fake_engine()
{
    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof one) < 0) {
    }
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    ::close(stop_fd_);
    unlink(path_.c_str());
}

bytes fake_engine::hello_reply() const
{
    bytes m;
    msg_put_u8(m, IPC_hello);
    msg_put_u8(m, protocol);
    version4_write(m, version);
    msg_put_u32(m, conn_id);
    return m;
}

bytes fake_engine::sync_reply(bool cli) const
{
    bytes m;
    msg_put_u8(m, IPC_sync);
    if (cli)
        msg_put_u32(m, pid);
    shared_config_write(m, config);
    shared_state_write(m, state);
    return m;
}

void fake_engine::standard(const bytes& msg, link& l)
{
    if (msg.empty())
        return;
    if (msg[0] == 1)
        l.send(hello_reply());
    else if (msg[0] == 2)
        l.send(sync_reply(msg.size() >= 4 && (static_cast<uint8_t>(msg.back()) & IPCF_cli)));
    else if (on_request)
        on_request(msg, l);
}

void fake_engine::start()
{
    thread_ = std::thread([this] { serve(); });
}

void fake_engine::serve()
{
    int fd = -1;
    if (listen_fd_ >= 0 && wait_readable(listen_fd_, stop_fd_, 20000))
        fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
            peer_pid_ = cred.pid;
        uint8_t hello;
        link l(fd);
        if (read_exact(fd, stop_fd_, &hello, 1) && greeting) {
            l.send_raw(bytes(1, static_cast<char>(*greeting)));
            frame_reader in(fd, stop_fd_);
            bytes msg;
            while (*greeting == 0 && !l.closed() && in.next(msg)) {
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    received_.push_back(msg);
                }
                if (on_message)
                    on_message(msg, l);
                else
                    standard(msg, l);
            }
        }
        ::close(fd);
    }
    std::lock_guard<std::mutex> g(mutex_);
    done_ = true;
    ended_.notify_all();
}

bool fake_engine::finish(int timeout_ms)
{
    {
        std::unique_lock<std::mutex> g(mutex_);
        if (!ended_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return done_; }))
            return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

std::vector<bytes> fake_engine::received()
{
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

bytes msg_of(std::initializer_list<int> bytes_list)
{
    bytes m;
    for (int b : bytes_list)
        m.push_back(static_cast<char>(b));
    return m;
}

bytes state_msg(const shared_state& s)
{
    bytes m;
    msg_put_u8(m, IPC_set_state);
    shared_state_write(m, s);
    return m;
}
