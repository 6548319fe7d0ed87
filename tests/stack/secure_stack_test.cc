// The native server connection's whole stack, TCP -> afw_pipe -> obf_pipe ->
// dgm_pipe -> crypto_pipe, against a server side built from the same classes
// over loopback TCP.

#include <gtest/gtest.h>

#include <random>

#include "clisrv/msg_crypto_v4.h"
#include "clisrv/pkt_protect.h"
#include "pipe_test_util.h"
#include "stack/io_crypto_pipe.h"
#include "stack/io_obf_pipe.h"

namespace {

bytes key_material()
{
    bytes km;
    for (int i = 0; i < 64; i++)
        km.push_back(static_cast<char>(0xC3 ^ (i * 29)));
    return km;
}

std::unique_ptr<msg_crypto> keyed()
{
    auto c = std::make_unique<msg_crypto_v4>();
    EXPECT_TRUE(c->set_keys(key_material(), false));
    return c;
}

uint32_t be32(const bytes& b, size_t at)
{
    return pkt_get_u32(b.data() + at);
}

// One direction of an obfuscated stream, undone by the slow obvious
// keystream from the seed in its header.
bytes reveal(const bytes& wire)
{
    uint64_t s = obf_seed(be32(wire, 0), obf_default_params);
    bytes out = wire.substr(4);
    for (size_t i = 0; i < out.size(); i++) {
        if (i % 4 == 0)
            s = s * obf_default_params.multiplier % obf_modulus;
        out[i] ^= static_cast<char>(s >> (8 * (3 - i % 4)));
    }
    return out;
}

// What passed a tap: the bytes the pipe below took and the bytes that came
// up, and every write as it was taken.
struct tap_log {
    bytes sent, received;
    std::vector<bytes> writes;
};

// A test filter that records the traffic through it and can send a copy of
// something again. Like crypto_pipe it deletes itself in `close`.
class tap_pipe : public io_pipe, public io_pipe_cb {
public:
    tap_pipe(io_pipe* lower, tap_log& log) : io_(lower), log_(&log) {}
    void open(io_pipe_cb* cb) override
    {
        cb_ = cb;
        io_->open(this);
    }
    int32_t write(bytes& d) override
    {
        // Recorded as it was handed down: the pipes below may change it in
        // place. The pipe itself may be gone when the write returns.
        tap_log* log = log_;
        bytes copy = d;
        int32_t n = io_->write(d);
        if (n > 0) {
            log->sent.append(copy, 0, n);
            log->writes.push_back(copy.substr(0, n));
        }
        return n;
    }
    int32_t inject(bytes d) { return io_->write(d); }
    void close() override
    {
        io_->close();
        delete this;
    }
    void pause() override { io_->pause(); }
    void resume() override { io_->resume(); }
    void on_io_ready() override { cb_->on_io_ready(); }
    void on_io_read(bytes& d) override
    {
        log_->received += d;
        cb_->on_io_read(d);
    }
    void on_io_close() override { cb_->on_io_close(); }
    void on_io_error(const char* t, int32_t c) override { cb_->on_io_error(t, c); }

private:
    io_pipe* io_;
    io_pipe_cb* cb_ = nullptr;
    tap_log* log_;
};

// The message bodies of one direction: sizes 1 to 3000 bytes, contents from
// the index, so a lost, doubled, reordered or damaged message shows.
bytes body(unsigned dir, size_t i)
{
    std::mt19937 rng(dir * 100000 + static_cast<unsigned>(i));
    bytes b(1 + rng() % 3000, 0);
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

// One end: writes its messages whenever the stack is ready and checks what
// arrives against the other end's.
struct endpoint : io_pipe_cb {
    io_pipe* top = nullptr;
    unsigned dir;
    size_t count;
    size_t sent = 0, got = 0, refused = 0;
    bool bad = false;
    std::vector<std::string> other;

    endpoint(unsigned d, size_t n) : dir(d), count(n) {}
    void pump()
    {
        while (top && sent < count) {
            bytes m = bytes(8, 0) + body(dir, sent);
            if (top->write(m) == 0) {
                refused++;  // taken back unchanged; again after on_io_ready
                return;
            }
            sent++;
        }
    }
    void on_io_ready() override { pump(); }
    void on_io_read(bytes& m) override
    {
        if (m.size() < 8 || m.substr(8) != body(1 - dir, got))
            bad = true;
        got++;
    }
    void on_io_close() override { other.push_back("close"); }
    void on_io_error(const char* t, int32_t c) override { other.push_back(std::string(t) + ":" + std::to_string(c)); }
};

io_pipe* native_stack(io_pipe* leaf, tap_log* below_framing = nullptr)
{
    io_pipe* p = obf_pipe_create(afw_pipe_create(leaf));
    p = dgm_pipe_create(p, 1 << 19, true);
    if (below_framing)
        p = new tap_pipe(p, *below_framing);
    return new crypto_pipe(p, keyed());
}

void expect_all_gone()
{
    expect_no_live_pipes();
    EXPECT_EQ(obf_pipe_gauge.current.load(), 0);
    EXPECT_EQ(msg_crypto_gauge.current.load(), 0);
}

} // namespace

TEST(secure_stack, a_thousand_messages_each_way_over_loopback)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    loopback_listener l;
    tap_log wire;
    endpoint client(0, 1000), server(1, 1000);
    // Small socket buffers, so that the all-or-nothing pipe often holds a
    // remainder and the layers above see refused writes.
    int cfd = connect_to(l.port);
    sk_set_sndbuf(cfd, 4096);
    client.top = native_stack(new tap_pipe(tcp_pipe_create(cfd, loop), wire));
    client.top->open(&client);
    int fd = l.accept_one();
    ASSERT_GE(fd, 0);
    sk_set_sndbuf(fd, 4096);
    server.top = native_stack(tcp_pipe_create(fd, loop));
    server.top->open(&server);

    ASSERT_TRUE(turn_until(loop, [&] {
        return (client.got == 1000 && server.got == 1000) || client.bad || server.bad || !client.other.empty() ||
               !server.other.empty();
    }));
    EXPECT_FALSE(client.bad);
    EXPECT_FALSE(server.bad);
    EXPECT_TRUE(client.other.empty());
    EXPECT_TRUE(server.other.empty());
    EXPECT_GT(client.refused, 0u);
    EXPECT_GT(server.refused, 0u);
    client.top->close();
    server.top->close();
    expect_all_gone();

    // Both directions on the wire: a disguised seed, then no length word of
    // any frame in the clear; undone, they are the framed packets.
    for (const bytes* dir : {&wire.sent, &wire.received}) {
        bool sent = dir == &wire.sent;
        SCOPED_TRACE(sent ? "client to server" : "server to client");
        ASSERT_GE(dir->size(), 4u);
        EXPECT_GE(be32(*dir, 0), 65536u);
        bytes plain = reveal(*dir);
        size_t at = 0, frames = 0, visible = 0;
        while (at + 4 <= plain.size()) {
            uint32_t len = be32(plain, at);
            size_t payload = body(sent ? 0 : 1, frames).size();
            ASSERT_EQ(len, 8 + (payload / 16 + 1) * 16 + 16 + 32 - 4) << "frame " << frames;
            visible += be32(*dir, 4 + at) == len;
            at += 4 + len;
            frames++;
        }
        EXPECT_EQ(at, plain.size());
        EXPECT_EQ(frames, 1000u);
        EXPECT_EQ(visible, 0u);
    }
}

TEST(secure_stack, a_replayed_message_is_refused)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    loopback_listener l;
    tap_log msgs;
    endpoint client(0, 2), server(1, 0);
    tap_pipe* tap = nullptr;
    {
        io_pipe* p = obf_pipe_create(afw_pipe_create(tcp_pipe_create(connect_to(l.port), loop)));
        tap = new tap_pipe(dgm_pipe_create(p, 1 << 19, true), msgs);
        client.top = new crypto_pipe(tap, keyed());
    }
    client.top->open(&client);
    int fd = l.accept_one();
    ASSERT_GE(fd, 0);
    server.top = native_stack(tcp_pipe_create(fd, loop));
    server.top->open(&server);
    ASSERT_TRUE(turn_until(loop, [&] { return server.got == 2 || server.bad; }));
    EXPECT_FALSE(server.bad);

    // The first protected message, sent again as it was captured.
    ASSERT_EQ(msgs.writes.size(), 2u);
    EXPECT_GT(tap->inject(msgs.writes[0]), 0);
    ASSERT_TRUE(turn_until(loop, [&] { return !server.other.empty(); }));
    EXPECT_EQ(server.other, (std::vector<std::string>{"decrypt:0"}));
    EXPECT_EQ(server.got, 2u);
    client.top->close();
    server.top->close();
    expect_all_gone();
}

// Reading the same stream in one piece, in random pieces or byte by byte
// delivers the same messages.
TEST(secure_stack, messages_survive_any_cutting_of_the_stream)
{
    fake_pipe out;
    recorder ignore;
    io_pipe* writer = new crypto_pipe(dgm_pipe_create(obf_pipe_create(&out), 1 << 19, true), keyed());
    writer->open(&ignore);
    std::vector<bytes> want;
    for (size_t i = 0; i < 30; i++) {
        bytes m = bytes(8, 0) + body(0, i);
        ASSERT_GT(writer->write(m), 0);
        want.push_back(bytes(8, 0) + body(0, i));
    }
    writer->close();
    const bytes stream = out.wire;

    std::mt19937 rng(8);
    for (int way = 0; way < 3; way++) {
        fake_pipe in;
        recorder user;
        io_pipe* reader = new crypto_pipe(dgm_pipe_create(obf_pipe_create(&in), 1 << 19, true), keyed());
        reader->open(&user);
        size_t at = 0;
        while (at < stream.size()) {
            size_t piece = way == 0 ? stream.size() : way == 1 ? 1 : 1 + rng() % 700;
            piece = std::min(piece, stream.size() - at);
            in.arrive(stream.substr(at, piece));
            at += piece;
        }
        ASSERT_EQ(user.msgs.size(), want.size()) << "way " << way;
        for (size_t i = 0; i < want.size(); i++) {
            // Delivered messages keep the 8 header bytes as protect wrote them.
            EXPECT_EQ(user.msgs[i].substr(8), want[i].substr(8)) << "way " << way << " message " << i;
            EXPECT_EQ(be32(user.msgs[i], 4), i);
        }
        EXPECT_TRUE(user.reports().empty());
        reader->close();
    }
    expect_all_gone();
}
