// The write ring, on a datagram socket pair standing in for the device: a
// TAP's write hardly ever blocks, a socket whose reader does not read does,
// and that is the case the ring exists for.

#include "tapdev2/tap_frame_io.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/log_capture.h"

namespace {

struct pump_user : tap_frame_io_cb {
    void on_frame(uint8_t* data, uint32_t len) override { frames.emplace_back((const char*)data, len); }
    void on_io_error(int err, bool reading) override { errors.push_back(err); }
    std::vector<std::string> frames;
    std::vector<int> errors;
};

class frame_io : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ASSERT_TRUE(loop.init());
    }
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    // Writes to the device side until it would block.
    int fill()
    {
        char b[1000] = {};
        int n = 0;
        while (::send(fds[0], b, sizeof b, 0) > 0)
            ++n;
        return n;
    }
    std::vector<std::string> drain()
    {
        std::vector<std::string> out;
        char b[9000];
        ssize_t n;
        while ((n = recv(fds[1], b, sizeof b, 0)) >= 0)
            out.emplace_back(b, size_t(n));
        return out;
    }
    void write(tap_frame_io& io, const std::string& f) { io.write((const uint8_t*)f.data(), uint32_t(f.size())); }

    int fds[2];
    evl loop;
    pump_user user;
};

std::string numbered_frame(int n, size_t len = 100) { return std::string(len, char('a' + n % 26)) + std::to_string(n); }

} // namespace

TEST_F(frame_io, frames_wait_in_order_while_the_device_is_full_and_go_when_it_drains)
{
    tap_frame_io io(user, loop);
    ASSERT_EQ(io.start(fds[0]), 0);
    int filled = fill();
    ASSERT_GT(filled, 0);
    for (int i = 0; i < 40; ++i)
        write(io, numbered_frame(i));
    EXPECT_EQ(io.queued(), 40u);
    loop.run_once(0);
    EXPECT_EQ(io.queued(), 40u); // still full: nothing moved, nothing lost

    // The reader takes what was there; write readiness brings the ring out
    // in passes, oldest first.
    std::vector<std::string> got;
    for (int turn = 0; turn < 50 && got.size() < size_t(filled + 40); ++turn) {
        auto part = drain();
        got.insert(got.end(), part.begin(), part.end());
        loop.run_once(10);
    }
    auto rest = drain();
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), size_t(filled + 40));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(got[size_t(filled + i)], numbered_frame(i));
    EXPECT_EQ(io.queued(), 0u);
    EXPECT_EQ(io.dropped(), 0u);

    // Drained, a write goes straight out again.
    write(io, numbered_frame(99));
    EXPECT_EQ(io.queued(), 0u);
    EXPECT_EQ(drain(), std::vector<std::string>{numbered_frame(99)});
}

TEST_F(frame_io, a_full_ring_drops_counts_and_logs_once_per_burst)
{
    tap_frame_io io(user, loop);
    ASSERT_EQ(io.start(fds[0]), 0);
    fill();
    log_capture log;
    for (uint32_t i = 0; i < tap_frame_io::ring_slots + 10; ++i)
        write(io, numbered_frame(int(i)));
    // A frame too long for a slot cannot wait either.
    write(io, std::string(tap_frame_io::slot_size + 1, 'x'));
    EXPECT_EQ(io.queued(), tap_frame_io::ring_slots);
    EXPECT_EQ(io.dropped(), 11u);
    size_t lines = 0;
    for (auto& w : log.writes())
        lines += w.find("write queue full") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(user.errors.empty());
}

TEST_F(frame_io, reads_one_pass_of_frames_per_turn_and_stop_reports_nothing_more)
{
    tap_frame_io io(user, loop);
    ASSERT_EQ(io.start(fds[0]), 0);
    const int pass = tap_frame_io::frames_per_pass;
    for (int i = 0; i < pass + 4; ++i)
        ASSERT_GT(::send(fds[1], numbered_frame(i).data(), numbered_frame(i).size(), 0), 0);
    loop.run_once(0);
    EXPECT_EQ(user.frames.size(), size_t(pass));
    loop.run_once(0);
    EXPECT_EQ(user.frames.size(), size_t(pass + 4));
    io.stop();
    ::send(fds[1], "x", 1, 0);
    loop.run_once(0);
    EXPECT_EQ(user.frames.size(), size_t(pass + 4));
}

TEST_F(frame_io, a_device_error_stops_the_pump_with_one_report)
{
    tap_frame_io io(user, loop);
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(io.start(p[0]), 0);
    write(io, numbered_frame(1)); // the read end refuses the write
    ASSERT_EQ(user.errors, std::vector<int>{EBADF});
    EXPECT_FALSE(io.running());
    write(io, numbered_frame(2));
    EXPECT_EQ(user.errors.size(), 1u);
    close(p[0]);
    close(p[1]);
}
