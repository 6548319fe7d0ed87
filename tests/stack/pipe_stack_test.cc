// Whole stacks over real connections: the framed TCP connection of the
// server link and the framed local link of the user interfaces.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <random>
#include <thread>

#include "pipe_test_util.h"
#include "stack/io_obj_pipe.h"

namespace {

// A plain blocking echo peer on its own thread: it knows nothing of our pipes.
struct echo_server {
    loopback_listener l;
    std::thread t;
    echo_server()
    {
        t = std::thread([this] {
            int c = l.accept_one();
            if (c < 0)
                return;
            fcntl(c, F_SETFL, fcntl(c, F_GETFL) & ~O_NONBLOCK);
            char buf[65536];
            for (;;) {
                int err;
                ssize_t n = sk_recv(c, buf, sizeof buf, err);
                if (n <= 0)
                    break;
                for (ssize_t off = 0; off < n;) {
                    ssize_t m = sk_send(c, buf + off, n - off, err);
                    if (m <= 0)
                        break;
                    off += m;
                }
            }
            sk_close(c);
        });
    }
    ~echo_server() { t.join(); }
};

io_pipe* framed_tcp(evl& loop, uint16_t port, uint32_t maximum)
{
    return dgm_pipe_create(afw_pipe_create(tcp_pipe_create(connect_to(port), loop)), maximum, false);
}

} // namespace

TEST(pipe_stack, ten_thousand_framed_messages_echo_intact_and_in_order)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    echo_server echo;
    // Sizes 0 to 64 KiB, contents cut at random places from random bytes, so
    // a lost, doubled, reordered or damaged message cannot pass for another.
    std::mt19937 rng(3);
    bytes pool(1 << 20, 0);
    for (size_t i = 0; i < pool.size(); i += 4) {
        uint32_t r = rng();
        memcpy(&pool[i], &r, 4);
    }
    struct slice {
        size_t at, size;
    };
    std::vector<slice> msgs(10000);
    for (auto& m : msgs) {
        m.size = rng() % 65537;
        m.at = rng() % (pool.size() - m.size);
    }
    io_pipe* top = framed_tcp(loop, echo.l.port, 65536);
    size_t sent = 0, back = 0;
    bool bad = false;
    auto pump = [&] {
        while (sent < msgs.size()) {
            bytes m = pool.substr(msgs[sent].at, msgs[sent].size);
            if (top->write(m) == 0)
                break;
            ++sent;
        }
    };
    struct cb : io_pipe_cb {
        std::function<void()> ready;
        std::function<void(bytes&)> read;
        std::vector<std::string> other;
        void on_io_ready() override { ready(); }
        void on_io_read(bytes& d) override { read(d); }
        void on_io_close() override { other.push_back("close"); }
        void on_io_error(const char* t, int32_t c) override { other.push_back(t); }
    } c;
    c.ready = pump;
    c.read = [&](bytes& d) {
        if (back >= msgs.size() || d.size() != msgs[back].size ||
            memcmp(d.data(), pool.data() + msgs[back].at, d.size()) != 0)
            bad = true;
        ++back;
    };
    top->open(&c);
    // Not an ASSERT: the stack must be closed on every path, or the echo
    // thread would wait for the connection's end forever. The long limit is
    // for sanitizer builds on a loaded machine; a plain build needs well
    // under a second.
    EXPECT_TRUE(turn_until(
        loop, [&] { return back == msgs.size() || bad || !c.other.empty(); }, std::chrono::seconds(90)));
    EXPECT_FALSE(bad) << "message " << back << " came back changed or out of order";
    EXPECT_TRUE(c.other.empty());
    top->close();
    expect_no_live_pipes();
}

// The user may close the whole stack from inside any callback.
TEST(pipe_stack, closing_the_top_inside_each_callback)
{
    struct row {
        const char* what;
        const char* when; // the report inside which the user closes
        bytes server_sends;
        bool server_closes;
        bool refused;
    };
    const row rows[] = {
        {"on the connection coming up", "ready", "", false, false},
        {"on a message", "read", hex_bytes("00000002 6869 00000001 21"), false, false},
        {"on the peer's close", "close", "", true, false},
        {"on a refused connect", "error:hmm:111", "", false, true}, // ECONNREFUSED
        {"on an oversized frame", "error:too big:1000", hex_bytes("000003e8 00"), false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        evl loop;
        ASSERT_TRUE(loop.init());
        loopback_listener l;
        uint16_t port = l.port;
        if (r.refused) {
            sk_close(l.fd);
            l.fd = -1;
        }
        recorder u;
        io_pipe* top = framed_tcp(loop, port, 100);
        u.then = [&](const std::string& e) {
            if (e == r.when && top) {
                top->close();
                top = nullptr;
            }
        };
        top->open(&u);
        int server = r.refused ? -1 : l.accept_one();
        if (!r.server_sends.empty()) {
            int err;
            EXPECT_EQ(sk_send(server, r.server_sends.data(), r.server_sends.size(), err),
                      static_cast<ssize_t>(r.server_sends.size()));
        }
        if (r.server_closes) {
            sk_close(server);
            server = -1;
        }
        EXPECT_TRUE(turn_until(loop, [&] { return !top; }));
        for (int i = 0; i < 3; ++i)
            loop.run_once(0);
        EXPECT_EQ(u.events.back(), r.when) << "nothing after the close";
        expect_no_live_pipes();
        sk_close(server);
    }
}

// The local link's stack on both ends of a Unix stream: messages both ways,
// then a frame above the limit ends the connection.
TEST(pipe_stack, local_link_carries_messages_and_refuses_an_oversized_frame)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    int fds[2];
    ASSERT_EQ(sk_pair(fds), 0);
    constexpr uint32_t limit = 1 << 20;
    io_pipe* engine = dgm_pipe_create(buf_pipe_create(obj_pipe_create(fds[0], loop), limit), limit, false);
    io_pipe* ui = dgm_pipe_create(buf_pipe_create(obj_pipe_create(fds[1], loop), limit), limit, false);
    recorder e, u;
    e.then = [&](const std::string& ev) {
        if (ev == "read") {
            bytes answer = "re: " + e.msgs.back();
            engine->write(answer);
        } else if (ev.rfind("error", 0) == 0 && engine) {
            engine->close(); // what the engine does with a failed client
            engine = nullptr;
        }
    };
    engine->open(&e);
    ui->open(&u);
    for (int i = 0; i < 50; ++i) {
        bytes m = "request " + std::to_string(i) + bytes(i * 400, '.');
        size_t framed = m.size() + 4;
        EXPECT_EQ(ui->write(m), static_cast<int32_t>(framed))
            << "the buffering pipe takes writes before the link is ready";
    }
    ASSERT_TRUE(turn_until(loop, [&] { return u.msgs.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(u.msgs[i], "re: request " + std::to_string(i) + bytes(i * 400, '.'));

    bytes huge(limit + 1, 'h');
    ui->write(huge);
    ASSERT_TRUE(turn_until(loop, [&] { return !engine; }));
    EXPECT_EQ(e.reports(), (std::vector<std::string>{"ready", "error:too big:" + std::to_string(limit + 1)}));
    // The engine went away while the client was still sending the frame: the
    // client's write fails, once.
    ASSERT_TRUE(turn_until(loop, [&] { return u.reports().size() == 2; }));
    for (int i = 0; i < 3; ++i)
        loop.run_once(0);
    EXPECT_EQ(u.reports(), (std::vector<std::string>{"ready", "error:WriteFile:" + std::to_string(EPIPE)}));
    ui->close();
    expect_no_live_pipes();
}
