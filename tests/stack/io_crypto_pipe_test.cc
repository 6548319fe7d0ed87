/*
 * Tests the pipe that protects outgoing messages in place and checks arriving ones before the user
 * sees them. Both ends get the same key material: the pipe owns one protection object and the test
 * holds another to play the server. Messages are numbered from 0 in each direction, and a wrong
 * number or altered bytes end the pipe with one decrypt error. The gauge checks rely on the pipe
 * deleting its protection when it goes.
 */
#include "stack/io_crypto_pipe.h"

#include <gtest/gtest.h>

#include "clisrv/msg_crypto_v4.h"
#include "clisrv/pkt_protect.h"
#include "pipe_test_util.h"
#include "support/log_capture.h"

namespace {

// Gives 64 different bytes, 1, 6, 11 and so on to 60, the last being 316 cut to eight bits. Keys
// taken from different offsets therefore differ.
bytes key_material()
{
    bytes km;
    for (int i = 0; i < 64; i++)
        km.push_back(static_cast<char>(i * 5 + 1));
    return km;
}

// Both ends are made with the same flag as well as the same keys, so that what one protects the
// other can open.
std::unique_ptr<msg_crypto> keyed()
{
    auto c = std::make_unique<msg_crypto_v4>();
    EXPECT_TRUE(c->set_keys(key_material(), false));
    return c;
}

// The eight zero bytes keep the place that protection fills. The tests read a length from the
// first four and find the body again at offset 8.
bytes message(const bytes& body)
{
    return bytes(8, 0) + body;
}

// The server's side of the protection, made by hand.
struct peer {
    std::unique_ptr<msg_crypto> c = keyed();
    bytes seal(const bytes& body, uint32_t seq)
    {
        // Setting the number by hand lets a test repeat, skip or reorder messages, which a counter
        // that only goes up could not do.
        c->tseq = seq;
        bytes m = message(body);
        EXPECT_TRUE(c->protect(m, false));
        return m;
    }
};

struct crypto : ::testing::Test {
    fake_pipe lower;
    recorder user;
    crypto_pipe* top = nullptr;
    void SetUp() override
    {
        top = new crypto_pipe(&lower, keyed());
        top->open(&user);
    }
    void TearDown() override
    {
        if (top)
            top->close();
        EXPECT_EQ(lower.closes, 1);
        // Objects local to a test body are destroyed before TearDown runs, so a server made there
        // does not disturb this count.
        EXPECT_EQ(msg_crypto_gauge.current.load(), 0) << "the pipe deletes its protection";
    }
};

} // namespace

TEST_F(crypto, writes_are_protected_and_numbered)
{
    peer server;
    for (uint32_t i = 0; i < 3; i++) {
        bytes m = message("\x05");
        // Nine bytes grow to 72 in the caller's own string, and the return value is the grown
        // size. The length field read below is 68 because it leaves out its own four bytes.
        EXPECT_EQ(top->write(m), 72);
        EXPECT_EQ(m.size(), 72u);
    }
    ASSERT_EQ(lower.wire.size(), 3 * 72u);
    for (uint32_t i = 0; i < 3; i++) {
        bytes pkt = lower.wire.substr(i * 72, 72);
        EXPECT_EQ(pkt_get_u32(pkt.data()), 68u);
        ASSERT_TRUE(server.c->unprotect(pkt));
        EXPECT_EQ(server.c->rseq, i);
        EXPECT_EQ(pkt.substr(8), "\x05");
    }
}

TEST_F(crypto, an_eight_byte_message_is_refused)
{
    log_capture logs;
    bytes m(8, 0);
    EXPECT_EQ(top->write(m), 0);
    EXPECT_TRUE(lower.wire.empty());
    EXPECT_TRUE(logs.contains("assert pkt.size() > 8 in"));
}

TEST_F(crypto, a_refused_write_gives_back_the_message_and_its_number)
{
    // Protection changes the string before the lower pipe is asked, so a refusal has to undo both
    // the string and the number. Otherwise the retry would protect bytes already protected, or go
    // out as number 1, which a receiver expecting 0 rejects.
    lower.budget = 0;
    bytes m = message("first");
    EXPECT_EQ(top->write(m), 0);
    EXPECT_EQ(m, message("first"));
    lower.take_all();
    EXPECT_EQ(top->write(m), 72);
    peer server;
    ASSERT_TRUE(server.c->unprotect(lower.wire));
    EXPECT_EQ(server.c->rseq, 0u) << "the refused attempt used no number";
    EXPECT_EQ(lower.wire.substr(8), "first");
}

// Received messages must be numbered 0, 1, 2 ... and authentic. The first
// one that is not gives one "decrypt" error, and nothing after it is
// delivered.
TEST(crypto_pipe, received_messages_must_be_authentic_and_in_order)
{
    struct row {
        const char* what;
        std::vector<int> seqs;  // -1: a tampered message
        size_t delivered;
    } rows[] = {
        {"in order", {0, 1, 2, 3}, 4},
        {"replayed", {0, 1, 1, 2}, 2},
        {"replayed first", {0, 0}, 1},
        {"reordered", {1, 0}, 0},
        {"one missing", {0, 2, 3}, 1},
        {"tampered", {0, -1, 1}, 1},
        {"an old number again later", {0, 1, 2, 0}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_pipe lower;
        recorder user;
        crypto_pipe* p = new crypto_pipe(&lower, keyed());
        p->open(&user);
        peer server;
        for (int s : r.seqs) {
            // A tampered message is sealed as number 1, the one due after 0, so the flipped bit is
            // the only reason to refuse it.
            bytes pkt = server.seal("body " + std::to_string(s), s < 0 ? 1 : s);
            if (s < 0)
                pkt[20] ^= 1;
            lower.arrive(pkt);
        }
        // This has to be an ASSERT, since the loop below indexes msgs up to delivered. For {0, 2,
        // 3} one message arrives, 2 fails because 1 was due, and 3 is dropped without a second
        // error.
        ASSERT_EQ(user.msgs.size(), r.delivered);
        for (size_t i = 0; i < r.delivered; i++)
            EXPECT_EQ(user.msgs[i].substr(8), "body " + std::to_string(r.seqs[i]));
        if (r.delivered < r.seqs.size())
            EXPECT_EQ(user.reports(), (std::vector<std::string>{"error:decrypt:0"}));
        else
            EXPECT_TRUE(user.reports().empty());
        bytes w = message("late");
        EXPECT_EQ(p->write(w), r.delivered < r.seqs.size() ? 0 : 72) << "a failed pipe takes no writes";
        p->close();
    }
}

TEST(crypto_pipe, malformed_messages_are_one_decrypt_error)
{
    peer server;
    // Number 0 makes this message acceptable to each new pipe. Sent after a bad one, it shows that
    // the failure lasts and is not limited to the bad message.
    bytes good = server.seal("x", 0);
    const bytes rows[] = {
        good.substr(0, 71),                       // short
        good.substr(0, 40),                       // shorter than any packet
        good + "z",                               // misaligned
        bytes(72, 0),                             // not ours at all
        message("plain text of some length..."),  // never protected
    };
    for (const bytes& bad : rows) {
        fake_pipe lower;
        recorder user;
        crypto_pipe* p = new crypto_pipe(&lower, keyed());
        p->open(&user);
        lower.arrive(bad);
        lower.arrive(good);
        EXPECT_TRUE(user.msgs.empty());
        EXPECT_EQ(user.events, (std::vector<std::string>{"error:decrypt:0"}));
        p->close();
    }
}

// Closing from inside a read deletes the pipe and its protection; the
// framing below then delivers nothing more of what it holds.
TEST(crypto_pipe, closing_inside_a_read_stops_the_framing_below)
{
    fake_pipe lower;
    recorder user;
    // The framing sits below and keeps the header on its messages, as the protection needs the
    // whole packet. Closing top closes the stack down to the fake.
    io_pipe* top = new crypto_pipe(dgm_pipe_create(&lower, 1 << 19, true), keyed());
    user.then = [&](const std::string& e) {
        if (e == "read" && top) {
            top->close();
            top = nullptr;
        }
    };
    top->open(&user);
    peer server;
    // Both packets come in one arrival, so the framing still holds the second while the first is
    // being delivered.
    lower.arrive(server.seal("one", 0) + server.seal("two", 1));
    ASSERT_EQ(user.msgs.size(), 1u);
    EXPECT_EQ(user.msgs[0].substr(8), "one");
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(lower.closes, 1);
    EXPECT_EQ(msg_crypto_gauge.current.load(), 1) << "only the server's is left";
    expect_no_live_pipes();
}

// A failure reported from below while a write is under way, and a close by
// the user inside that report: the pipe goes only when the write returns.
TEST(crypto_pipe, closing_inside_an_error_during_a_write)
{
    fake_pipe lower;
    recorder user;
    crypto_pipe* top = new crypto_pipe(&lower, keyed());
    top->open(&user);
    lower.budget = 0;
    // The lower pipe fails in the middle of its own write, and the user's close runs before that
    // write has returned. The crypto pipe still has to come back from it and answer 0.
    lower.on_write = [&] { lower.cb->on_io_error("send", 32); };
    user.then = [&](const std::string& e) {
        if (e == "error:send:32")
            top->close();
    };
    bytes m = message("doomed");
    EXPECT_EQ(top->write(m), 0);
    EXPECT_EQ(user.events, (std::vector<std::string>{"error:send:32"}));
    EXPECT_EQ(lower.closes, 1);
    EXPECT_EQ(msg_crypto_gauge.current.load(), 0);
}
