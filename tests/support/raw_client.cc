/*
 * Builds messages as byte strings and exchanges them over one local socket, each framed by its
 * length. Reads gather an exact number of bytes in read_raw; read and wait_event add the framing
 * on top. These two share the queue `kept`: wait_event files there what it passes over, and read
 * serves it before touching the socket. A test calls connect first, then handshake, which runs
 * greet before the hello and sync messages.
 */
#include "support/raw_client.h"

#include "platform/local_socket.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A hang-up or socket error also makes poll return above 0, so the recv that follows has to tell
// data from the end.
bool wait_in(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

} // namespace

bytes msg_of(uint8_t type)
{
    bytes m;
    msg_put_u8(m, type);
    return m;
}

bytes texts(uint8_t type, std::initializer_list<std::string> fields)
{
    bytes m = msg_of(type);
    for (const std::string& f : fields)
        msg_put_string(m, f);
    return m;
}

bytes with_text(uint8_t type, const std::string& text) { return texts(type, {text}); }

// Takes m by value, so that calls nest as in result and the caller's own message stays unchanged.
bytes with_u8(bytes m, uint8_t v)
{
    msg_put_u8(m, v);
    return m;
}

bytes with_u32(bytes m, uint32_t v)
{
    msg_put_u32(m, v);
    return m;
}

bytes result(uint8_t type, uint8_t rc) { return with_u32(with_u8(msg_of(type), rc), 0); }

raw_client::~raw_client()
{
    if (fd >= 0)
        ::close(fd);
}

bool raw_client::connect(const std::string& path)
{
    // Again after the engine restarted: the old connection and what was
    // kept from it go.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    kept.clear();
    return local_connect(path, fd) == 0;
}

void raw_client::close()
{
    if (fd >= 0)
        ::close(fd);
    // The destructor tests fd, so -1 keeps it from closing the same number again.
    fd = -1;
    kept.clear();
}

bool raw_client::send_raw(const bytes& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; a SIGPIPE would end the
        // test program.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            // The send buffer is full: wait for room, up to 5 seconds each time. `done` is
            // unchanged, so the loop resumes at the first unsent byte.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool raw_client::send(const bytes& msg)
{
    bytes framed;
    // The length leaves out its own 4 bytes: a 5-byte message goes out as 00 00 00 05 and then the
    // 5 bytes.
    msg_put_u32(framed, uint32_t(msg.size()));
    return send_raw(framed + msg);
}

bool raw_client::readable(int timeout_ms)
{
    if (!idle)
        return wait_in(fd, timeout_ms);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Looks without blocking, so that idle gets its turn; the first look comes before the
        // deadline test, so waiting data is found even with a timeout of 0.
        if (wait_in(fd, 0))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        idle();
    }
}

bool raw_client::read_raw(size_t n, bytes& out, int timeout_ms)
{
    out.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(int(left.count())))
            return false;
        char buf[65536];
        // Never asks for more than is missing, as extra bytes would belong to the next message and
        // be lost to its read.
        size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        ssize_t got = ::recv(fd, buf, want, 0);
        if (got < 0 && errno == EAGAIN)
            continue;
        if (got <= 0)
            return false;
        out.append(buf, size_t(got));
    }
    return true;
}

bool raw_client::read(bytes& out, int timeout_ms)
{
    if (!kept.empty()) {
        out = std::move(kept.front());
        kept.pop_front();
        return true;
    }
    bytes len;
    if (!read_raw(4, len, timeout_ms))
        return false;
    parser p(len);
    // The body gets the full timeout_ms again, apart from the wait for the length.
    return read_raw(msg_get_u32(p), out, timeout_ms);
}

bool raw_client::wait_event(uint8_t type, bytes& out, int timeout_ms)
{
    for (size_t i = 0; i < kept.size(); i++) {
        if (!kept[i].empty() && uint8_t(kept[i][0]) == type) {
            out = std::move(kept[i]);
            kept.erase(kept.begin() + long(i));
            return true;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Appended behind `kept` on both ways out, which preserves arrival order: with A kept, and B
    // arriving before the wanted message, `kept` ends as A, B.
    std::deque<bytes> passed;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        bytes m;
        bytes len;
        bool got = left.count() > 0 && read_raw(4, len, int(left.count()));
        if (got) {
            parser p(len);
            got = read_raw(msg_get_u32(p), m, int(left.count()));
        }
        if (!got) {
            kept.insert(kept.end(), passed.begin(), passed.end());
            return false;
        }
        if (!m.empty() && uint8_t(m[0]) == type) {
            kept.insert(kept.end(), passed.begin(), passed.end());
            out = std::move(m);
            return true;
        }
        passed.push_back(std::move(m));
    }
}

bool raw_client::at_eof(int timeout_ms)
{
    if (!wait_in(fd, timeout_ms))
        return false;
    char c;
    // Only an orderly end gives 0. A byte still waiting is taken from the stream and makes this
    // false, as does a recv error.
    return ::recv(fd, &c, 1, 0) == 0;
}

int raw_client::greet()
{
    bytes answer;
    if (!send_raw(bytes(1, '\0')) || !read_raw(1, answer)) {
        return -1;
    }
    return uint8_t(answer[0]);
}

bool raw_client::handshake(bool cli)
{
    if (greet() != 0)
        return false;
    bytes hello = msg_of(1);
    msg_put_u8(hello, 28);
    bytes answer;
    if (!send(hello) || !read(answer) || answer.size() != 22 || answer[0] != 1) {
        return false;
    }
    bytes sync = msg_of(2);
    msg_put_string(sync, "en");
    msg_put_u32(sync, cli ? 1 : 0);
    if (!send(sync))
        return false;
    // A user interface first gets its initial records.
    for (;;) {
        // Messages ahead of the type 2 answer are overwritten by the next read and do not go to
        // `kept`.
        if (!read(sync_answer)) {
                return false;
        }
        if (sync_answer[0] == 2)
            return true;
    }
}
