#include "stack/io_ssl_pipe.h"

#include "peers.h"
#include "pipe_test_util.h"
#include "stack/io_proxy_pipe.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

// The own TLS pipe against a real TLS 1.0 server, openssl s_server with the
// anonymous suite, reversing each line it receives. The server answers the
// ClientHello with a bare ServerHello, a 3072-bit group and three separate
// records. Its key log gives the master secret, from which python3's hmac
// recomputes the key expansion.

namespace {

bytes sha1(const bytes& data)
{
    unsigned char out[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    return bytes(reinterpret_cast<const char*>(out), sizeof out);
}

// Records every byte between the TLS pipe and the connection below, in the
// order it crosses, and each write on its own.
struct wire_log {
    bytes both_ways;
    bytes from_server;
    std::vector<bytes> writes;
};

class tap_pipe final : public io_pipe, public io_pipe_cb {
public:
    tap_pipe(io_pipe* lower, wire_log& log) : io(lower), log_(log) {}
    void open(io_pipe_cb* c) override
    {
        cb = c;
        io->open(this);
    }
    int32_t write(bytes& data) override
    {
        int32_t n = io->write(data);
        if (n > 0) {
            log_.writes.push_back(data.substr(0, size_t(n)));
            log_.both_ways += log_.writes.back();
        }
        return n;
    }
    void close() override
    {
        io->close();
        delete this;
    }
    void pause() override { io->pause(); }
    void resume() override { io->resume(); }
    void on_io_ready() override { cb->on_io_ready(); }
    void on_io_read(bytes& data) override
    {
        log_.both_ways += data;
        log_.from_server += data;
        cb->on_io_read(data);
    }
    void on_io_close() override { cb->on_io_close(); }
    void on_io_error(const char* text, int32_t code) override { cb->on_io_error(text, code); }

private:
    io_pipe* io;
    io_pipe_cb* cb = nullptr;
    wire_log& log_;
};

// As the engine: tasklets run at once.
struct engine_like_cb : io_ssl_cb {
    int hashes = 0;
    bytes hash, key_material;
    std::function<void()> at_hash;
    const dh_params* get_dh_group() override { return nullptr; }
    bool get_dh_key(const dh_params&, bignum&, bignum&) override { return false; }
    void on_ssl_first_record() override {}
    void run_tasklet(tasklet* t) override
    {
        t->run();
        t->finish();
    }
    void on_traffic_hash(const bytes& h, const bytes& km) override
    {
        hashes++;
        hash = h;
        key_material = km;
        if (at_hash)
            at_hash();
    }
};

tcp_pipe* tcp_to(uint16_t port, evl& loop) { return tcp_pipe_create(connect_to(port), loop); }

bool settled(const recorder& user) { return !user.reports().empty() && user.reports().back() != "ready"; }

} // namespace

TEST(ssl_pipe_peer, handshake_data_and_key_export)
{
    tls_rev_server server;
    ASSERT_TRUE(server.ok()) << (server.proc ? server.proc->output() : "");
    evl loop;
    ASSERT_TRUE(loop.init());
    wire_log wire;
    engine_like_cb scb;
    bytes wire_at_hash;
    scb.at_hash = [&] { wire_at_hash = wire.both_ways; };
    recorder user;
    ssl_pipe* ssl = new ssl_pipe(new tap_pipe(tcp_to(server.port, loop), wire), &scb);
    ssl->open(&user);
    ASSERT_TRUE(turn_until(loop, [&] { return user.count("ready") == 1 || settled(user); }));
    ASSERT_EQ(user.reports(), std::vector<std::string>{"ready"});
    EXPECT_EQ(scb.hashes, 1);

    // The 41-byte ClientHello went out alone.
    ASSERT_GE(wire.writes.size(), 2u);
    ASSERT_EQ(wire.writes[0].size(), 5u + 4 + 41);
    bytes client_random = wire.writes[0].substr(11, 32);
    ASSERT_GE(wire.from_server.size(), 43u);
    bytes server_random = wire.from_server.substr(11, 32);

    // The hash covers every byte that crossed, both ways, up to the
    // server's Finished.
    EXPECT_EQ(scb.hash, sha1(wire_at_hash));
    EXPECT_EQ(wire_at_hash, wire.both_ways);

    bytes master = server.master_secret(client_random);
    ASSERT_EQ(master.size(), 48u) << "no key log line for this client in:\n"
                                  << temp_dir::read(server.dir.file("keylog"));
    bytes key_block = python_tls10_prf(master, "key expansion", server_random + client_random, 1160);
    ASSERT_EQ(key_block.size(), 1160u);
    EXPECT_EQ(scb.key_material, key_block.substr(136));

    // Each write: an empty record, then the data record.
    size_t writes_before = wire.writes.size();
    bytes line = "hello\n";
    EXPECT_EQ(ssl->write(line), 6);
    ASSERT_EQ(wire.writes.size(), writes_before + 1);
    const bytes& w = wire.writes.back();
    ASSERT_EQ(w.size(), 74u);
    EXPECT_EQ(w.substr(0, 5), bytes("\x17\x03\x01\x00\x20", 5));
    EXPECT_EQ(w.substr(37, 5), bytes("\x17\x03\x01\x00\x20", 5));
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.find('\n') != bytes::npos || settled(user); }));
    EXPECT_EQ(user.data, "olleh\n");

    ssl->close();
    loop.run_once(0);
    expect_no_live_pipes();
    EXPECT_EQ(ssl_pipe_gauge.current, 0);
}

TEST(ssl_pipe_peer, other_suite_is_a_handshake_failure)
{
    tls_rev_server server("ADH-AES128-SHA:@SECLEVEL=0");
    ASSERT_TRUE(server.ok()) << (server.proc ? server.proc->output() : "");
    evl loop;
    ASSERT_TRUE(loop.init());
    engine_like_cb scb;
    recorder user;
    ssl_pipe* ssl = new ssl_pipe(tcp_to(server.port, loop), &scb);
    ssl->open(&user);
    ASSERT_TRUE(turn_until(loop, [&] { return settled(user); }));
    EXPECT_EQ(user.reports(), std::vector<std::string>{"error:ssl_alert:552"});
    EXPECT_EQ(scb.hashes, 0);
    ssl->close();
    loop.run_once(0);
    expect_no_live_pipes();
}

// The engine's proxy connection: TCP to the proxy, the tunnel, the own TLS.
TEST(ssl_pipe_peer, through_tinyproxy)
{
    tls_rev_server server;
    ASSERT_TRUE(server.ok()) << (server.proc ? server.proc->output() : "");
    http_proxy proxy({"ConnectPort " + std::to_string(server.port)});
    ASSERT_TRUE(proxy.ok()) << (proxy.proc ? proxy.proc->output() : "");
    evl loop;
    ASSERT_TRUE(loop.init());
    proxy_target target{"127.0.0.1", server.port, ""};
    engine_like_cb scb;
    recorder user;
    ssl_pipe* ssl = new ssl_pipe(new proxy_pipe(tcp_to(proxy.port, loop), &target), &scb);
    user.then = [&](const std::string& e) {
        if (e == "ready") {
            bytes line = "through the proxy\n";
            EXPECT_EQ(ssl->write(line), 18);
        }
    };
    ssl->open(&user);
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.find('\n') != bytes::npos || settled(user); }));
    EXPECT_EQ(user.data, "yxorp eht hguorht\n");
    EXPECT_EQ(scb.hashes, 1);
    ssl->close();
    loop.run_once(0);
    expect_no_live_pipes();
}
