#include "stack/io_ssl_pipe.h"

#include "pipe_test_util.h"
#include "ssl_test_server.h"
#include "stack/ssl_messages.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>

// The pipe against the in-memory server twin: message layouts, every fault
// the client must answer with an alert, the pipe's lifetime. Interop with a
// real TLS 1.0 server is in io_ssl_pipe_peer_test.cc.

namespace {

bytes pipe_sha1(const bytes& data)
{
    unsigned char out[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    return bytes(reinterpret_cast<const char*>(out), sizeof out);
}

// What the engine does, with switches for the tests: runs the tasklet at
// once unless told to keep it.
struct test_ssl_cb : io_ssl_cb {
    bool defer = false;
    tasklet* pending = nullptr;
    int first_records = 0;
    int hashes = 0;
    int ready_at_hash = -1;
    bytes hash;
    bytes key_material;
    std::function<void()> on_first;
    std::function<void()> on_hash;
    const recorder* user = nullptr;

    const dh_params* get_dh_group() override
    {
        ADD_FAILURE() << "a client never asks for a group";
        return nullptr;
    }
    bool get_dh_key(const dh_params&, bignum&, bignum&) override { return false; }
    void on_ssl_first_record() override
    {
        first_records++;
        if (on_first)
            on_first();
    }
    void run_tasklet(tasklet* t) override
    {
        if (defer) {
            pending = t;
            return;
        }
        t->run();
        t->finish();
    }
    void on_traffic_hash(const bytes& h, const bytes& km) override
    {
        hashes++;
        hash = h;
        key_material = km;
        ready_at_hash = user ? user->count("ready") : -1;
        if (on_hash)
            on_hash();
    }
};

// Each handshake message of `msgs` in a record of its own.
bytes one_record_each(const bytes& msgs)
{
    bytes out;
    for (size_t pos = 0; pos < msgs.size();) {
        size_t len = 4 + (size_t(uint8_t(msgs[pos + 1])) << 16 | size_t(uint8_t(msgs[pos + 2])) << 8 |
            uint8_t(msgs[pos + 3]));
        out += ssl_test_server::plain_record(SSL_ct_handshake, msgs.substr(pos, len));
        pos += len;
    }
    return out;
}

bytes alert_record(uint8_t description) { return ssl_test_server::plain_record(SSL_ct_alert, bytes{2, char(description)}); }

struct ssl_fixture {
    fake_pipe lower;
    recorder user;
    test_ssl_cb scb;
    ssl_test_server srv;
    ssl_pipe* pipe = nullptr;
    size_t seen = 0;        // bytes of lower.wire already taken
    int seen_writes = 0;
    bytes wire; // every byte in both directions, in the order it crossed

    explicit ssl_fixture(int bits = 2048) : srv(bits) { scb.user = &user; }
    ~ssl_fixture() { close(); }

    void close()
    {
        if (pipe)
            pipe->close();
        pipe = nullptr;
    }
    void start()
    {
        pipe = new ssl_pipe(&lower, &scb);
        pipe->open(&user);
        lower.ready();
    }
    // The client's writes since the last call, as one string.
    bytes from_client(size_t* writes = nullptr)
    {
        if (writes)
            *writes = size_t(lower.writes - seen_writes);
        seen_writes = lower.writes;
        bytes all = lower.wire.substr(seen);
        seen = lower.wire.size();
        wire += all;
        return all;
    }
    void feed(const bytes& b, size_t piece = 0)
    {
        wire += b;
        if (piece == 0) {
            lower.arrive(b);
            return;
        }
        for (size_t i = 0; i < b.size(); i += piece)
            lower.arrive(b.substr(i, piece));
    }
    // Start and take the ClientHello.
    void hello()
    {
        start();
        ASSERT_TRUE(srv.read_client_hello(from_client()));
    }
    bytes server_flight() { return ssl_test_server::plain_record(SSL_ct_handshake, srv.flight()); }
    // The handshake of the usual layout up to SSL_ready.
    void handshake()
    {
        hello();
        feed(server_flight());
        ASSERT_TRUE(srv.read_client_flight(ssl_test_server::records(from_client())));
        feed(srv.ccs_record() + srv.finished_record());
        ASSERT_EQ(pipe->state(), SSL_ready);
    }
    bool dead_with(const std::string& text, int32_t code)
    {
        return user.errors.size() == 1 && user.errors[0].first == text && user.errors[0].second == code &&
            pipe->state() == SSL_dead;
    }
};

} // namespace

TEST(ssl_pipe, handshake_layouts)
{
    struct row {
        const char* name;
        std::function<bytes(ssl_test_server&)> flight;
        size_t piece; // bytes per read, 0: all at once
    } rows[] = {
        {"one record", [](ssl_test_server& s) {
             return ssl_test_server::plain_record(SSL_ct_handshake, s.flight());
         }, 0},
        {"three records", [](ssl_test_server& s) { return one_record_each(s.flight()); }, 0},
        {"three records, a byte per read", [](ssl_test_server& s) { return one_record_each(s.flight()); }, 1},
        {"messages cut across records", [](ssl_test_server& s) {
             bytes msgs = s.flight();
             bytes out;
             for (size_t i = 0; i < msgs.size(); i += 3 + i % 97)
                 out += ssl_test_server::plain_record(SSL_ct_handshake, msgs.substr(i, 3 + i % 97));
             return out;
         }, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ssl_fixture f;
        f.start();
        size_t writes = 0;
        bytes hello = f.from_client(&writes);
        ASSERT_EQ(writes, 1u);
        ASSERT_EQ(hello.size(), 5u + 4 + 41);
        ASSERT_TRUE(f.srv.read_client_hello(hello));
        EXPECT_EQ(f.pipe->state(), CLI_want_srv_hello);

        f.feed(r.flight(f.srv), r.piece);
        // The client's three records leave in one write.
        bytes flight = f.from_client(&writes);
        EXPECT_EQ(writes, 1u);
        ASSERT_TRUE(f.srv.read_client_flight(ssl_test_server::records(flight)));
        EXPECT_EQ(f.pipe->state(), CLI_want_srv_ccs);

        f.feed(f.srv.ccs_record() + f.srv.finished_record(), r.piece);
        ASSERT_EQ(f.pipe->state(), SSL_ready);
        EXPECT_EQ(f.user.count("ready"), 1);
        EXPECT_EQ(f.scb.hashes, 1);
        EXPECT_EQ(f.scb.ready_at_hash, 0); // the hash comes first
        EXPECT_EQ(f.scb.first_records, 1);
        EXPECT_EQ(f.scb.hash, pipe_sha1(f.wire));
        EXPECT_EQ(f.scb.key_material, f.srv.key_block.substr(136));
        EXPECT_TRUE(f.user.errors.empty());

        // Application data both ways; an empty record in front of each write.
        bytes out = "hello";
        EXPECT_EQ(f.pipe->write(out), 5);
        std::vector<bytes> recs = ssl_test_server::records(f.from_client(&writes));
        EXPECT_EQ(writes, 1u);
        ASSERT_EQ(recs.size(), 2u);
        bytes plain;
        ASSERT_TRUE(f.srv.open(recs[0], plain));
        EXPECT_EQ(plain, "");
        ASSERT_TRUE(f.srv.open(recs[1], plain));
        EXPECT_EQ(plain, "hello");
        bytes two = f.srv.seal(SSL_ct_application_data, "");
        two += f.srv.seal(SSL_ct_application_data, "world");
        f.feed(two);
        EXPECT_EQ(f.user.msgs, std::vector<std::string>{"world"});
    }
    EXPECT_EQ(ssl_pipe_gauge.current, 0);
}

// A user that runs the tasklet later: the rest of the server's flight waits,
// whether still in the record that carried the key exchange or in a record of
// its own.
TEST(ssl_pipe, deferred_tasklet)
{
    for (bool done_in_own_record : {false, true}) {
        SCOPED_TRACE(done_in_own_record);
        ssl_fixture f;
        f.scb.defer = true;
        f.hello();
        bytes msgs = f.srv.flight();
        bytes first = msgs.substr(0, msgs.size() - 4);
        bytes done = msgs.substr(msgs.size() - 4);
        if (done_in_own_record)
            f.feed(ssl_test_server::plain_record(SSL_ct_handshake, first) +
                ssl_test_server::plain_record(SSL_ct_handshake, done));
        else
            f.feed(ssl_test_server::plain_record(SSL_ct_handshake, first + done));
        ASSERT_NE(f.scb.pending, nullptr);
        EXPECT_EQ(f.pipe->state(), CLI_dh_public);
        EXPECT_EQ(f.from_client(), "");
        f.scb.pending->run();
        f.scb.pending->finish();
        ASSERT_TRUE(f.srv.read_client_flight(ssl_test_server::records(f.from_client())));
        f.feed(f.srv.ccs_record() + f.srv.finished_record());
        EXPECT_EQ(f.pipe->state(), SSL_ready);
        EXPECT_EQ(f.scb.hash, pipe_sha1(f.wire));
    }
    {
        // Closed while the tasklet is out: the pipe lives until finish().
        ssl_fixture f;
        f.scb.defer = true;
        f.hello();
        f.feed(f.server_flight());
        f.close();
        EXPECT_EQ(ssl_pipe_gauge.current, 1);
        EXPECT_EQ(f.lower.closes, 0);
        f.scb.pending->run();
        f.scb.pending->finish();
        EXPECT_EQ(ssl_pipe_gauge.current, 0);
        EXPECT_EQ(f.lower.closes, 1);
        EXPECT_TRUE(f.user.errors.empty());
    }
}

TEST(ssl_pipe, bad_server_messages)
{
    using s = ssl_test_server;
    auto hs_record = [](const bytes& msgs) { return s::plain_record(SSL_ct_handshake, msgs); };
    auto kx = [](const bytes& p, const bytes& g, const bytes& ys, const bytes& tail = "") {
        bytes b;
        for (const bytes& v : {p, g, ys}) {
            msg_put_u16(b, uint16_t(v.size()));
            b += v;
        }
        return s::hs(SSL_hs_server_key_exchange, b + tail);
    };
    auto hello_with = [](s& srv, size_t at, const bytes& replace) {
        bytes body = srv.server_hello_body();
        body.replace(at, replace.size(), replace);
        return s::hs(SSL_hs_server_hello, body);
    };
    bytes weak_p(64, '\xff'); // 512 bits
    bytes huge_p(2047, '\xff'); // no room for the public value
    struct row {
        const char* name;
        std::function<bytes(s&)> server;
        const char* text;
        int32_t code;
        bool alert_sent;
    } rows[] = {
        {"suite 0x0039", [&](s& v) { return hs_record(hello_with(v, 35, bytes("\x00\x39", 2))); }, "ssl_error", 47, true},
        {"compression 1", [&](s& v) { return hs_record(hello_with(v, 37, "\x01")); }, "ssl_error", 47, true},
        {"version 3.2", [&](s& v) { return hs_record(hello_with(v, 0, "\x03\x02")); }, "ssl_error", 47, true},
        {"byte after compression",
            [&](s& v) { return hs_record(s::hs(SSL_hs_server_hello, v.server_hello_body() + "x")); }, "ssl_error", 47,
            true},
        {"empty generator", [&](s& v) { return hs_record(v.hello_msg() + kx(v.p_bytes(), "", v.ys_bytes())); },
            "ssl_error", 47, true},
        {"byte after Ys",
            [&](s& v) { return hs_record(v.hello_msg() + kx(v.p_bytes(), "\x02", v.ys_bytes(), "x")); }, "ssl_error",
            47, true},
        {"512-bit group", [&](s& v) { return hs_record(v.hello_msg() + kx(weak_p, "\x02", "\x05")); }, "ssl_error",
            47, true},
        {"group too large for the key exchange",
            [&](s& v) { return hs_record(v.hello_msg() + kx(huge_p, "\x02", "\x05")); }, "ssl_error", 80, true},
        {"generator p-1", [&](s& v) {
             bytes p = v.p_bytes();
             bytes g = p;
             g.back() = char(g.back() - 1);
             return hs_record(v.hello_msg() + kx(p, g, v.ys_bytes()));
         }, "ssl_error", 47, true},
        {"Ys 1: refused by the key agreement",
            [&](s& v) { return hs_record(v.hello_msg() + kx(v.p_bytes(), "\x02", "\x01")); }, "dh_compute_shared()",
            int32_t(0xFFFFFFFF), false},
        {"certificate", [&](s& v) { return hs_record(v.hello_msg() + s::hs(SSL_hs_certificate, "\x00\x00\x00")); },
            "ssl_error", 10, true},
        {"hello request", [&](s& v) { return hs_record(s::hs(SSL_hs_hello_request, "")); }, "ssl_error", 10, true},
        {"handshake type 21", [&](s& v) { return hs_record(s::hs(21, "")); }, "ssl_error", 10, true},
        {"client hello from the server", [&](s& v) { return hs_record(s::hs(SSL_hs_client_hello, "")); },
            "ssl_error", 47, true},
        {"hello done first", [&](s& v) { return hs_record(v.done_msg()); }, "ssl_error", 47, true},
        {"hello done with a body",
            [&](s& v) { return hs_record(v.hello_msg() + v.kx_msg() + s::hs(SSL_hs_server_hello_done, "x")); },
            "ssl_error", 47, true},
        {"finished during the hello", [&](s& v) { return hs_record(v.hello_msg() + s::hs(SSL_hs_finished, bytes(12, 'f'))); },
            "ssl_error", 47, true},
        {"record version 3.2", [&](s& v) {
             bytes r = s::plain_record(SSL_ct_handshake, v.flight());
             r[2] = 2;
             return r;
         }, "ssl_error", 70, true},
        {"application data before ready", [&](s& v) { return s::plain_record(SSL_ct_application_data, "x"); },
            "ssl_error", 10, true},
        {"change cipher spec before hello done",
            [&](s& v) { return hs_record(v.hello_msg()) + s::plain_record(SSL_ct_change_cipher_spec, "\x01"); },
            "ssl_error", 10, true},
        {"record type 24", [&](s& v) { return s::plain_record(24, "x"); }, "ssl_error", 10, true},
        {"fatal handshake_failure alert", [&](s& v) { return s::plain_record(SSL_ct_alert, bytes("\x02\x28", 2)); },
            "ssl_alert", 552, false},
        {"close_notify", [&](s& v) { return s::plain_record(SSL_ct_alert, bytes("\x01\x00", 2)); }, "ssl_alert", 256,
            false},
        {"alert of 3 bytes", [&](s& v) { return s::plain_record(SSL_ct_alert, bytes("\x02\x28\x00", 3)); },
            "ssl_alert_syntax", 3, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ssl_fixture f;
        f.hello();
        f.feed(r.server(f.srv));
        EXPECT_TRUE(f.dead_with(r.text, r.code)) << (f.user.errors.empty() ? "no error" : f.user.errors[0].first);
        bytes sent = f.from_client();
        EXPECT_EQ(sent, r.alert_sent ? alert_record(uint8_t(r.code)) : bytes());
        // Dead: nothing more is parsed, sent or reported.
        f.feed(f.server_flight());
        EXPECT_EQ(f.from_client(), "");
        EXPECT_EQ(f.user.errors.size(), 1u);
        bytes data = "x";
        EXPECT_EQ(f.pipe->write(data), 0);
    }
}

// Faults once the keys are in use: alerts the client sends are protected.
TEST(ssl_pipe, bad_server_finish_and_records)
{
    using s = ssl_test_server;
    struct row {
        const char* name;
        bool ready_first; // complete the handshake before the fault
        std::function<bytes(s&)> server;
        const char* text;
        int32_t code;
    } rows[] = {
        {"finished of 13 bytes", false, [](s& v) {
             bytes body(13, 'f');
             return v.ccs_record() + v.finished_record(&body);
         }, "ssl_error", 47},
        {"finished of 12 wrong bytes", false, [](s& v) {
             bytes body(12, 'f');
             return v.ccs_record() + v.finished_record(&body);
         }, "ssl_error", 51},
        {"second change cipher spec", false, [](s& v) {
             return v.ccs_record() + v.seal(SSL_ct_change_cipher_spec, "\x01");
         }, "ssl_error", 10},
        {"plain record after the change", false, [](s& v) { return v.ccs_record() + v.ccs_record(); }, "ssl_error",
            20},
        {"record of 17 bytes", true, [](s& v) { return s::plain_record(SSL_ct_application_data, bytes(17, 'z')); },
            "ssl_error", 20},
        {"flipped bit", true, [](s& v) {
             bytes r = v.seal(SSL_ct_application_data, "data");
             r[7] ^= 0x40;
             return r;
         }, "ssl_error", 20},
        {"record version 3.0", true, [](s& v) {
             bytes r = v.seal(SSL_ct_application_data, "data");
             r[2] = 0;
             return r;
         }, "ssl_error", 70},
        {"handshake after ready", true, [](s& v) { return v.seal(SSL_ct_handshake, s::hs(SSL_hs_hello_request, "")); },
            "ssl_error", 10},
        {"protected close_notify", true, [](s& v) { return v.seal(SSL_ct_alert, bytes("\x01\x00", 2)); }, "ssl_alert",
            256},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ssl_fixture f;
        if (r.ready_first) {
            f.handshake();
            f.from_client();
        } else {
            f.hello();
            f.feed(f.server_flight());
            ASSERT_TRUE(f.srv.read_client_flight(ssl_test_server::records(f.from_client())));
        }
        f.feed(r.server(f.srv));
        EXPECT_TRUE(f.dead_with(r.text, r.code)) << (f.user.errors.empty() ? "no error" : f.user.errors[0].first);
        std::vector<bytes> sent = ssl_test_server::records(f.from_client());
        if (std::string(r.text) == "ssl_error") {
            ASSERT_EQ(sent.size(), 1u);
            bytes plain;
            ASSERT_TRUE(f.srv.open(sent[0], plain));
            EXPECT_EQ(plain, (bytes{2, char(r.code)}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(f.scb.hashes, r.ready_first ? 1 : 0);
    }
}

TEST(ssl_pipe, writes)
{
    ssl_fixture f;
    bytes early = "early";
    f.start();
    EXPECT_EQ(f.pipe->write(early), 0);
    f.close();

    ssl_fixture g;
    g.handshake();
    g.from_client();
    // Two writes of 10 bytes: empty, 10 bytes, empty, 10 bytes, each record
    // 5 + 32 bytes.
    for (int i = 0; i < 2; i++) {
        bytes ten(10, char('a' + i));
        EXPECT_EQ(g.pipe->write(ten), 10);
    }
    std::vector<bytes> recs = ssl_test_server::records(g.from_client());
    ASSERT_EQ(recs.size(), 4u);
    std::vector<bytes> plains;
    for (const bytes& r : recs) {
        EXPECT_EQ(r.size(), 37u);
        bytes p;
        ASSERT_TRUE(g.srv.open(r, p));
        plains.push_back(p);
    }
    EXPECT_EQ(plains, (std::vector<bytes>{"", bytes(10, 'a'), "", bytes(10, 'b')}));

    // The lower pipe takes part: the write still counts as taken, the next one
    // waits until the rest is out.
    g.lower.budget = 40;
    bytes big(70000, 'x');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7);
    bytes copy = big;
    EXPECT_EQ(g.pipe->write(copy), 70000);
    bytes more = "more";
    EXPECT_EQ(g.pipe->write(more), 0);
    int ready_before = g.user.count("ready");
    g.lower.take_all();
    g.lower.ready();
    EXPECT_EQ(g.user.count("ready"), ready_before + 1);
    EXPECT_EQ(g.pipe->write(more), 4);
    // Past one record's room the data goes out as several records behind
    // one empty record.
    recs = ssl_test_server::records(g.from_client());
    ASSERT_EQ(recs.size(), 5u);
    bytes joined;
    for (size_t i = 0; i < 3; i++) {
        bytes p;
        ASSERT_TRUE(g.srv.open(recs[i], p));
        EXPECT_LE(p.size(), ssl_max_record_plain);
        joined += p;
    }
    EXPECT_EQ(joined, big);
}

TEST(ssl_pipe, lower_failures)
{
    {
        // The hello flight must go out whole.
        ssl_fixture f;
        f.lower.budget = 20;
        f.start();
        EXPECT_TRUE(f.dead_with("io->write()", 20));
    }
    {
        ssl_fixture f;
        f.handshake();
        f.lower.cb->on_io_error("recv", 104);
        f.lower.cb->on_io_close();
        EXPECT_TRUE(f.dead_with("recv", 104));
        EXPECT_EQ(f.user.count("close"), 0);
    }
    {
        ssl_fixture f;
        f.hello();
        f.lower.cb->on_io_close();
        f.lower.cb->on_io_error("recv", 104);
        EXPECT_EQ(f.user.count("close"), 1);
        EXPECT_TRUE(f.user.errors.empty());
    }
}

// The user may close the pipe inside any of its callbacks; the pipe goes
// when the call that made the callback returns, and does nothing more.
TEST(ssl_pipe, close_inside_callbacks)
{
    struct row {
        const char* name;
        std::function<void(ssl_fixture&, std::function<void()>)> arm;
        std::function<void(ssl_fixture&)> drive;
    } rows[] = {
        {"on_io_read", [](ssl_fixture& f, std::function<void()> c) {
             f.user.then = [c](const std::string& what) {
                 if (what == "read")
                     c();
             };
         }, [](ssl_fixture& f) {
             f.handshake();
             bytes two = f.srv.seal(SSL_ct_application_data, "one");
             two += f.srv.seal(SSL_ct_application_data, "two");
             f.feed(two);
             EXPECT_EQ(f.user.msgs, std::vector<std::string>{"one"});
         }},
        {"on_traffic_hash", [](ssl_fixture& f, std::function<void()> c) { f.scb.on_hash = c; }, [](ssl_fixture& f) {
             f.hello();
             f.feed(f.server_flight());
             ASSERT_TRUE(f.srv.read_client_flight(ssl_test_server::records(f.from_client())));
             f.feed(f.srv.ccs_record() + f.srv.finished_record());
             EXPECT_EQ(f.scb.hashes, 1);
             EXPECT_EQ(f.user.count("ready"), 0);
         }},
        {"on_ssl_first_record", [](ssl_fixture& f, std::function<void()> c) { f.scb.on_first = c; },
            [](ssl_fixture& f) {
                f.hello();
                f.feed(f.server_flight());
                EXPECT_EQ(f.from_client(), "");
            }},
        {"on_io_error", [](ssl_fixture& f, std::function<void()> c) {
             f.user.then = [c](const std::string& what) {
                 if (what.rfind("error:", 0) == 0)
                     c();
             };
         }, [](ssl_fixture& f) {
             f.hello();
             f.feed(ssl_test_server::plain_record(24, "x") + f.server_flight());
             EXPECT_EQ(f.user.errors.size(), 1u);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ssl_fixture f;
        int lower_closes_inside = -1;
        r.arm(f, [&f, &lower_closes_inside] {
            f.close();
            lower_closes_inside = f.lower.closes;
        });
        r.drive(f);
        EXPECT_EQ(lower_closes_inside, 0);
        EXPECT_EQ(f.lower.closes, 1);
        EXPECT_EQ(f.pipe, nullptr);
        EXPECT_EQ(ssl_pipe_gauge.current, 0);
    }
}

// A shared value whose top byte is zero makes a shorter pre-master secret:
// leading zero bytes are stripped, or the Finished messages would not agree.
// About one handshake in 256 meets it; the smaller group keeps them quick.
TEST(ssl_pipe, shared_value_with_a_leading_zero_byte)
{
    int tries = 0;
    for (; tries < 4000; tries++) {
        ssl_fixture f(1024);
        f.handshake();
        if (f.srv.pre_master_short)
            break;
    }
    EXPECT_LT(tries, 4000);
}
