/*
 * Drives an obj_pipe on one end of a socket pair while the test plays the peer on the other end.
 * The recorder logs each callback, and the first turn of the loop delivers the first "ready",
 * which has to come before a write is taken. TearDown closes whatever the members still hold, so a
 * test that closes the pipe or the peer itself must reset or replace that member.
 */
#include "stack/io_obj_pipe.h"

#include <gtest/gtest.h>

#include "pipe_test_util.h"

namespace {

struct handle_pipe : ::testing::Test {
    evl loop;
    recorder user;
    int peer = -1;
    obj_pipe* pipe = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        int fds[2];
        ASSERT_EQ(sk_pair(fds), 0);
        peer = fds[1];
        pipe = obj_pipe_create(fds[0], loop);
        pipe->open(&user);
    }
    void TearDown() override
    {
        if (pipe)
            pipe->close();
        sk_close(peer);
    }
    bytes peer_read_all()
    {
        bytes got;
        char buf[65536];
        int err;
        ssize_t n;
        // End of stream, an error and an empty socket all stop the loop, so this relies on a
        // receive that does not block. An empty result only says that nothing could be read now.
        while ((n = sk_recv(peer, buf, sizeof buf, err)) > 0)
            got.append(buf, n);
        return got;
    }
    void peer_send(const bytes& b)
    {
        int err;
        // One send must take all of b, so payloads have to fit the socket's buffer; the largest
        // here is 50000 bytes.
        ASSERT_EQ(sk_send(peer, b.data(), b.size(), err), static_cast<ssize_t>(b.size()));
    }
    // True once the peer sees end of stream: the pipe closed its descriptor.
    bool peer_sees_eof()
    {
        char c;
        int err;
        // Only 0 means end of stream. An empty socket gives a negative result and so false, which
        // lets callers poll; a waiting byte is consumed and also gives false.
        return sk_recv(peer, &c, 1, err) == 0;
    }
};

} // namespace

TEST_F(handle_pipe, ready_on_the_first_turn_then_data_both_ways)
{
    bytes early = "early";
    EXPECT_EQ(pipe->write(early), 0) << "nothing is taken before the first readiness";
    loop.run_once(0);
    EXPECT_EQ(user.events, std::vector<std::string>{"ready"});

    bytes m = "to the peer";
    EXPECT_EQ(pipe->write(m), static_cast<int32_t>(m.size()));
    EXPECT_EQ(peer_read_all(), "to the peer");
    loop.run_once(0);
    EXPECT_EQ(user.count("ready"), 1) << "a write that went out at once reports nothing";

    peer_send(bytes(20000, 'p'));
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.size() == 20000; }));
    for (auto& chunk : user.msgs)
        EXPECT_LE(chunk.size(), obj_pipe::read_size);
}

TEST_F(handle_pipe, an_unfinished_write_is_taken_whole_and_reported_when_done)
{
    loop.run_once(0);
    // 4 MiB is meant to exceed what the socket takes at once, so a remainder stays in the pipe.
    // The marked first and last bytes make a lost or misplaced end show in the comparison.
    bytes big(4 << 20, 'w');
    big[0] = 'A';
    big.back() = 'Z';
    EXPECT_TRUE(pipe->drained());
    EXPECT_EQ(pipe->write(big), static_cast<int32_t>(big.size()));
    EXPECT_FALSE(pipe->drained()) << "the rest of the write waits in the pipe";
    bytes next = "next";
    EXPECT_EQ(pipe->write(next), 0) << "one write at a time";
    bytes got;
    // The peer must be drained on every pass, or the socket stays full and the rest never leaves.
    // The first "ready" came from the opening turn, so a count of 2 means the big write is done.
    ASSERT_TRUE(turn_until(loop, [&] {
        got += peer_read_all();
        return user.count("ready") == 2;
    }));
    EXPECT_TRUE(pipe->drained()) << "by the readiness that reports it";
    got += peer_read_all();
    EXPECT_EQ(got, big);
    EXPECT_EQ(pipe->write(next), 4);
    EXPECT_TRUE(pipe->drained());
}

TEST_F(handle_pipe, end_of_stream_is_one_close)
{
    loop.run_once(0);
    peer_send("last");
    sk_close(peer);
    peer = -1;
    ASSERT_TRUE(turn_until(loop, [&] { return user.count("close") == 1; }));
    // Extra turns would expose a second close or a read repeated on the ended stream.
    for (int i = 0; i < 5; ++i)
        loop.run_once(0);
    EXPECT_EQ(user.events, (std::vector<std::string>{"ready", "read", "close"}));
    EXPECT_EQ(user.data, "last");
    bytes m = "x";
    EXPECT_EQ(pipe->write(m), 0);
}

// Failures are reported, not swallowed: a write to a vanished peer, and a
// read that the system refuses (the peer went away with our data unread).
TEST_F(handle_pipe, failed_writes_and_reads_are_errors)
{
    loop.run_once(0);
    sk_close(peer);
    peer = -1;
    bytes m = "x";
    // No turn of the loop follows, so the error must be reported from inside write itself, which
    // still returns 0.
    EXPECT_EQ(pipe->write(m), 0);
    EXPECT_EQ(user.reports(), (std::vector<std::string>{"ready", "error:WriteFile:" + std::to_string(EPIPE)}));
    EXPECT_EQ(pipe->write(m), 0);
    // The member is about to be replaced, and TearDown closes only the pipe it holds at the end.
    pipe->close();

    int fds[2];
    ASSERT_EQ(sk_pair(fds), 0);
    peer = fds[1];
    recorder user2;
    pipe = obj_pipe_create(fds[0], loop);
    pipe->open(&user2);
    loop.run_once(0);
    bytes unread = "never read";
    EXPECT_EQ(pipe->write(unread), 10);
    sk_close(peer);
    peer = -1;
    ASSERT_TRUE(turn_until(loop, [&] { return user2.reports().size() == 2; }));
    EXPECT_EQ(user2.reports()[1], "error:ReadFile:" + std::to_string(ECONNRESET));
}

// Closing inside a read deletes the pipe once the loop's call returns, and
// its descriptor with it.
TEST_F(handle_pipe, close_inside_a_read)
{
    loop.run_once(0);
    user.then = [&](const std::string& e) {
        if (e == "read" && pipe) {
            pipe->close();
            // Keeps TearDown from closing a deleted pipe, and ends the wait below.
            pipe = nullptr;
        }
    };
    peer_send(bytes(50000, 'q'));
    ASSERT_TRUE(turn_until(loop, [&] { return !pipe; }));
    // Whatever remains of the 50000 bytes must not reach a user who has closed.
    EXPECT_EQ(user.msgs.size(), 1u);
    ASSERT_TRUE(turn_until(loop, [&] { return peer_sees_eof(); }));
}

// The engine pauses its clients while an event batch is open: nothing may be
// read, and everything waiting is delivered after the resume.
TEST_F(handle_pipe, pause_holds_reads_until_resume)
{
    loop.run_once(0);
    // Drops the opening "ready", so that an empty list proves the pause.
    user.events.clear();
    pipe->pause();
    peer_send("held");
    for (int i = 0; i < 3; ++i)
        loop.run_once(0);
    EXPECT_TRUE(user.events.empty());
    EXPECT_TRUE(user.data.empty());
    bytes out = "out";
    EXPECT_EQ(pipe->write(out), 3) << "writes go on while paused";
    EXPECT_EQ(peer_read_all(), "out");
    pipe->resume();
    loop.run_once(0);
    EXPECT_EQ(user.data, "held");
}
