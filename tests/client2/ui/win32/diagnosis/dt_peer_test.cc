// The peer test against a `ui` with a recording link: the request it
// sends, the answer's wording and levels fed as ev_remote_test through the
// dispatcher, unreadable reports, and the time-out and progress dots on a
// clock the test steps. The end-to-end cases
// against two engines are in dt_peer_engine_test.cc.

#include "client2/ui/win32/diagnosis/dt_peer.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/diag_stepped_clock.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "diag_recorder.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

const char* const mismatch_text = "IP protocol mismatch between you and peer. Check your 'IP protocol mode' settings.";

bytes report(uint32_t bits, const std::vector<uint16_t>& codes)
{
    bytes b;
    remote_test_rec_write(b, remote_test_rec{bits, codes});
    return b;
}

// The details of an answer: the tunnel line (when given), then both
// sections with their adapter and traffic texts.
std::string details(const std::string& tunnel, const std::string& local_adapter, const std::string& local_traffic,
                    const std::string& peer_adapter, const std::string& peer_traffic)
{
    return tunnel + "Local results:\n\tAdapter configuration: " + local_adapter + "\tTraffic test: " +
           local_traffic + "Peer results: [peer-1]\n\tAdapter configuration: " + peer_adapter +
           "\tTraffic test: " + peer_traffic;
}

struct dt_peer_test : ::testing::Test, ui_fixture {
    log_capture log;
    diag_recorder rec;
    diag_stepped_clock clock;
    std::unique_ptr<DTPeer> test;

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void start()
    {
        test = std::make_unique<DTPeer>(&rec, u, clock, "peer-1");
        test->run();
    }
    void answer(const bytes& local, const bytes& peer)
    {
        bytes m(1, char(IPC_ev_remote_test));
        msg_put_string(m, local);
        msg_put_string(m, peer);
        ui_ipc_dispatch(u, m);
    }
    void expect_done()
    {
        EXPECT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.go_on);
        EXPECT_FALSE(test->listening());
        EXPECT_FALSE(test->timers_active());
        EXPECT_FALSE(u.has_listener(test.get()));
    }
};

} // namespace

TEST_F(dt_peer_test, run_sends_the_start_request_and_a_clean_answer_is_green)
{
    add_peer("peer-1", "nick");
    start();
    EXPECT_EQ(rec.name, "Peer");
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], bytes("\x30\x00\x01\x06peer-1\x00", 11));
    EXPECT_TRUE(log.contains("ipc: sending remote test start, [1]\n"));
    EXPECT_TRUE(test->listening());
    EXPECT_TRUE(test->timers_active());

    answer(report(0, {1}), report(0, {5}));
    expect_done();
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.details, details("Tunnel: OK\n\n", "OK\n", "OK\n", "OK\n", "OK\n"));
    // A second answer finds the test no longer listening.
    answer(report(0, {2}), report(0, {2}));
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.code(), DIAG_green);
}

TEST_F(dt_peer_test, reports_are_worded_with_their_levels)
{
    struct peer_case {
        const char* what;
        bytes local, peer;
        uint32_t level;
        std::string local_adapter, local_traffic, peer_adapter, peer_traffic;
    };
    const std::string blocked_in = "Inbound traffic blocked, check firewall settings\n";
    const std::string not_eligible = "This peer is not eligible for remote testing\n";
    const peer_case cases[] = {
        {"inbound blocked here", report(0, {6}), report(0, {1}), DIAG_yellow, "OK\n", blocked_in, "OK\n", "OK\n"},
        {"outbound and all blocked", report(0, {7}), report(0, {8}), DIAG_yellow, "OK\n",
         "Outbound traffic blocked, check firewall settings\n", "OK\n",
         "All traffic blocked, check firewall settings\n"},
        {"the peer's mismatch overrides both", report(0x02, {6}), report(0x10, {9}), DIAG_red, "OK\n",
         std::string(mismatch_text) + "\n", "OK\n", std::string(mismatch_text) + "\n"},
        {"adapter problems", report(0x02 | 0x04, {1}), report(0, {1}), DIAG_yellow,
         "\n\t\t\tAdapter is closed\n\t\t\tDHCP settings are invalid\n", "OK\n", "OK\n", "OK\n"},
        {"every adapter problem", report(0x7F, {1}), report(0, {1}), DIAG_yellow,
         "\n\t\t\tCannot get adapter config\n\t\t\tAdapter is closed\n\t\t\tDHCP settings are invalid\n"
         "\t\t\tIPv6 gateway setting is invalid\n\t\t\tIPv4 address is invalid\n\t\t\tIPv4 mask is invalid\n"
         "\t\t\tIPv6 address is invalid\n",
         "OK\n", "OK\n", "OK\n"},
        {"an unworded problem bit", report(0x80, {1}), report(0, {1}), DIAG_yellow, "OK\n", "OK\n", "OK\n", "OK\n"},
        // A peer that takes no part in remote tests is information, not a
        // problem: only a real finding beside it makes the test yellow.
        {"not eligible", report(0, {1}), report(0, {65535}), DIAG_green, "OK\n", "OK\n", "OK\n", not_eligible},
        {"not eligible, blocked here", report(0, {6}), report(0, {65535}), DIAG_yellow, "OK\n", blocked_in, "OK\n",
         not_eligible},
        {"disconnected, several codes", report(0, {3, 6}), report(0, {}), DIAG_red, "OK\n",
         "Disconnected\n" + blocked_in, "OK\n", ""},
        {"timeout and a later version's code", report(0, {0}), report(0, {42}), DIAG_yellow, "OK\n", "Timeout\n",
         "OK\n", "OK\n"},
        {"count beyond the data", bytes("\0\0\0\0\x02\x00\x01", 7), report(0, {1}), DIAG_red,
         "OK\n", "Cannot complete test\n", "OK\n", "OK\n"},
        {"too short", report(0, {1}), bytes("\x00\x00", 2), DIAG_red, "OK\n", "OK\n", "OK\n",
         "Cannot complete test\n"},
        {"bytes after the codes", report(0, {6}) + "more", report(0, {1}), DIAG_yellow, "OK\n", blocked_in, "OK\n",
         "OK\n"},
    };
    for (const peer_case& c : cases) {
        SCOPED_TRACE(c.what);
        rec = diag_recorder{};
        start();
        answer(c.local, c.peer);
        expect_done();
        EXPECT_EQ(rec.code(), c.level);
        // A green test that could not ask the peer says so in its line.
        std::string info = c.level == DIAG_green ? "OK" : "Problems found";
        if (c.level == DIAG_green && c.peer_traffic == not_eligible)
            info = "This peer is not eligible for remote testing";
        EXPECT_EQ(rec.info, info);
        EXPECT_EQ(rec.details, details("", c.local_adapter, c.local_traffic, c.peer_adapter, c.peer_traffic));
    }
}

TEST_F(dt_peer_test, the_tunnel_warnings_of_a_known_peer_come_first_and_make_it_yellow)
{
    win32_peer* p = add_peer("peer-1", "nick");
    p->status_bits = 1u << 14;
    start();
    answer(report(0, {1}), report(0, {1}));
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.details, details("Tunnel:\n\tTunnel is currently blocked\n\t\n", "OK\n", "OK\n", "OK\n", "OK\n"));
}

TEST_F(dt_peer_test, no_answer_times_out_as_both_sides_and_a_late_answer_changes_nothing)
{
    start();
    clock.advance(14999);
    EXPECT_EQ(rec.finishes, 0);
    clock.advance(1);
    ASSERT_EQ(rec.finishes, 1);
    expect_done();
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.info, "Problems found");
    EXPECT_EQ(rec.details, details("", "OK\n", "Timeout\n", "OK\n", "Timeout\n"));
    // The dots: each step one more, back to none after four, whatever step
    // the program's counter started from.
    ASSERT_GE(rec.progress.size(), 5u);
    for (size_t i = 1; i < rec.progress.size(); ++i)
        EXPECT_EQ(rec.progress[i].size(), (rec.progress[i - 1].size() + 1) % 5) << i;
    for (const std::string& dots : rec.progress)
        EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos);
    const size_t shown = rec.progress.size();
    answer(report(0, {1}), report(0, {1}));
    // With its timers stopped the test can add no dots later.
    clock.advance(60000);
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.progress.size(), shown);
}

TEST_F(dt_peer_test, an_answer_stops_the_time_out)
{
    start();
    clock.advance(14999);
    answer(report(0, {1}), report(0, {1}));
    // With its timers stopped no time-out can follow.
    clock.advance(60000);
    expect_done();
    EXPECT_EQ(rec.code(), DIAG_green);
}
