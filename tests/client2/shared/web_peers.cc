#include "web_peers.h"

#include "platform/socket.h"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

python_http_server::python_http_server(const std::string& root)
{
    // -u: the banner with the port must not wait in a pipe buffer. The
    // banner comes once the socket listens; the wait for it ends there or
    // at the program's end. Several pythons starting on a busy machine
    // (under the sanitizers, the whole suite at once) took over 10 s, so
    // the time limit only stops a program that hangs.
    proc = std::make_unique<child_process>(std::vector<std::string>{
        "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root});
    if (!proc->wait_for(" (http", ready_limit_ms))
        return;
    const std::string& out = proc->output();
    size_t at = out.find(" port ") + 6;
    port = static_cast<uint16_t>(std::stoul(out.substr(at)));
}

scripted_http_server::scripted_http_server(std::string reply) : reply_(std::move(reply))
{
    uint32_t ip;
    if (sk_tcp_create(listen_fd_) != 0 || sk_bind(listen_fd_, ip4_loopback, 0) != 0 ||
        sk_listen(listen_fd_, 16) != 0 || sk_getsockname(listen_fd_, ip, port) != 0) {
        port = 0;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

scripted_http_server::~scripted_http_server()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    released_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        sk_close(listen_fd_);
}

void scripted_http_server::serve()
{
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int c = -1;
        if (sk_accept(listen_fd_, c) != 0)
            continue;
        std::string head;
        char buf[4096];
        auto complete = [&head] {
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            size_t at = head.find("Content-Length: ");
            size_t length = at < end ? std::stoul(head.substr(at + 16)) : 0;
            return head.size() >= end + 4 + length;
        };
        while (!stop_ && !complete()) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0)
                continue;
            int err;
            ssize_t n = sk_recv(c, buf, sizeof buf, err);
            if (n <= 0)
                break;
            head.append(buf, size_t(n));
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            last_ = head;
        }
        // Counted before the reply: a client that has the reply, or has
        // given up on it halfway, finds its request counted.
        served_++;
        {
            std::unique_lock<std::mutex> g(lock_);
            released_.wait(g, [this] { return !held_ || stop_; });
        }
        size_t off = 0;
        while (!stop_ && off < reply_.size()) {
            int err;
            ssize_t n = sk_send(c, reply_.data() + off, reply_.size() - off, err);
            if (n > 0) {
                off += size_t(n);
                continue;
            }
            if (!sk_would_block(err))
                break;
            pollfd q{c, POLLOUT, 0};
            poll(&q, 1, 50);
        }
        sk_close(c);
    }
}

std::string scripted_http_server::last_request() const
{
    std::lock_guard<std::mutex> g(lock_);
    return last_;
}

void scripted_http_server::hold()
{
    std::lock_guard<std::mutex> g(lock_);
    held_ = true;
}

void scripted_http_server::release()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        held_ = false;
    }
    released_.notify_all();
}

env_guard::env_guard() = default;

env_guard::~env_guard()
{
    for (auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void env_guard::remember(const std::string& name)
{
    if (saved_.count(name))
        return;
    const char* v = getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void env_guard::set(const std::string& name, const std::string& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void env_guard::unset(const std::string& name)
{
    remember(name);
    unsetenv(name.c_str());
}

void env_guard::isolate(const std::string& home)
{
    for (const char* n :
        {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "auto_proxy", "AUTO_PROXY", "no_proxy", "NO_PROXY"})
        unset(n);
    set("HOME", home);
}
