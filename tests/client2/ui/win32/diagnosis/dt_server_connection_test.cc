// The server connection test against a `ui` with a recording link: the
// requests it sends, the state texts, the settle time on a clock the test
// steps, the failures, and that it stops listening whichever way it ends. The end-to-end cases against the engine are in
// dt_server_connection_engine_test.cc.

#include "client2/ui/win32/diagnosis/dt_server_connection.h"

#include "client2/ui/diag_stepped_clock.h"
#include "client2/ui/text/lng.h"
#include "support/ui_fixture.h"
#include "diag_recorder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

struct dt_server_connection_test : ::testing::Test, ui_fixture {
    log_capture log;
    diag_recorder rec;
    diag_stepped_clock clock;
    DTServerConnection test{&rec, u, clock};

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void state(uint32_t s)
    {
        shared_state previous = sta;
        sta.state = s;
        ui_broadcast_set_state(u, previous);
    }
    std::vector<uint8_t> sent_types() const
    {
        std::vector<uint8_t> types;
        for (const bytes& m : link.sent)
            types.push_back(m.empty() ? 0 : uint8_t(m[0]));
        return types;
    }
};

} // namespace

TEST_F(dt_server_connection_test, online_already_is_green_at_once)
{
    sta.state = 17;
    test.run();
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_TRUE(rec.go_on);
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking state"}));
    EXPECT_TRUE(link.sent.empty());
    EXPECT_FALSE(test.listening());
    EXPECT_FALSE(u.has_listener(&test));
}

TEST_F(dt_server_connection_test, going_online_shows_the_states_and_settles)
{
    sta.state = 2;
    test.run();
    EXPECT_EQ(rec.name, "Server connection");
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{4, 3}));
    ASSERT_EQ(link.sent[1].size(), 2u);
    EXPECT_EQ(link.sent[1][1], 0);
    EXPECT_TRUE(test.listening());
    for (uint32_t s : {2u, 8u, 9u, 6u, 9u, 10u, 12u, 16u, 17u})
        state(s);
    EXPECT_TRUE(test.settling());
    // A further report of the online state starts the settle time again.
    clock.advance(4000);
    state(17);
    clock.advance(4999);
    EXPECT_EQ(rec.finishes, 0);
    EXPECT_EQ(rec.progress,
              (std::vector<std::string>{"Checking state", "Trying to connect", "offline", "resolving...",
                                        "connecting...", "reconnecting...", "connecting...", "connected",
                                        "logging in...", "synchronizing...", "ready", "Connected...", "ready",
                                        "Connected..."}));
    clock.advance(1);
    ASSERT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_TRUE(rec.go_on);
    EXPECT_FALSE(test.listening());
    EXPECT_FALSE(test.settling());
    EXPECT_FALSE(u.has_listener(&test));
    // Nothing reaches a finished test.
    state(1);
    EXPECT_EQ(rec.finishes, 1);
}

// An account whose login password the engine does not hold (not kept, or
// dropped after a refusal): the engine answers a login with none by
// waiting offline, so the test sends nothing and ends red at once with what
// to do. It sent its login, which went to the servers as a proof of an empty
// password. A held password, or a new installation, which enrols, goes on.
TEST_F(dt_server_connection_test, a_login_password_not_held_is_red_at_once_and_sends_nothing)
{
    const struct {
        const char* what;
        const char* pass;
        bool create_acc;
        bool red;
    } rows[] = {
        {"not held", "", false, true},
        {"held", "pw", false, false},
        {"a new installation", "", true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        rec = diag_recorder{};
        link.sent.clear();
        DTServerConnection t(&rec, u, clock);
        sta.state = 1;
        sta.bits = 0x80000000;
        sta.create_acc = r.create_acc;
        cfg.login_pass = r.pass;
        t.run();
        if (r.red) {
            EXPECT_EQ(rec.finishes, 1);
            EXPECT_EQ(rec.code(), DIAG_red);
            EXPECT_FALSE(rec.go_on);
            EXPECT_EQ(rec.info, "Failed to connect");
            EXPECT_EQ(rec.details, "login password needed: press the power button to enter it");
            EXPECT_TRUE(link.sent.empty());
            EXPECT_FALSE(t.listening());
        } else {
            EXPECT_EQ(rec.finishes, 0);
            EXPECT_EQ(sent_types(), (std::vector<uint8_t>{4, 3}));
            EXPECT_TRUE(t.listening());
        }
    }
}

TEST_F(dt_server_connection_test, the_engine_giving_up_is_red_once_and_stops_the_run)
{
    sta.state = 2;
    test.run();
    state(17);
    sta.error = 2;
    sta.error_source = 11;
    sta.source_detail = 0;
    state(1);
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.info, "Failed to connect");
    EXPECT_EQ(rec.details, "Server does not respond, type: IO error");
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_FALSE(rec.go_on);
    // No later "OK" from the settle time: its timer is stopped.
    EXPECT_FALSE(test.settling());
    EXPECT_FALSE(test.listening());
    clock.advance(10000);
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.code(), DIAG_red);
}

TEST_F(dt_server_connection_test, the_loss_of_the_engine_link_is_red_once)
{
    sta.state = 2;
    test.run();
    state(9);
    ui_broadcast(u, [](ui_cb* c) { c->on_ipc_dead(false); });
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.info, "Failed to connect");
    EXPECT_EQ(rec.details, "Tarnell has lost the connection to the engine.");
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_FALSE(rec.go_on);
    EXPECT_FALSE(test.listening());

    // A link that is already dead when the test begins fails it at once.
    rec = diag_recorder{};
    link.sent.clear();
    link.detach();
    test.result = DIAG_green;
    test.run();
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_FALSE(test.listening());
}

TEST_F(dt_server_connection_test, a_state_inside_a_progress_pump_ends_the_test_once)
{
    // The window pumps its events inside set_progress: the engine's next
    // state may arrive while the test is still handling the previous one.
    struct pumping : diag_recorder {
        std::function<void()> in_progress;
        void set_progress(const std::string& text) override
        {
            diag_recorder::set_progress(text);
            if (in_progress) {
                auto fn = std::move(in_progress);
                in_progress = nullptr;
                fn();
            }
        }
    } prec;
    DTServerConnection t(&prec, u, clock);
    sta.state = 2;
    t.run();
    prec.in_progress = [&] { state(1); };
    state(17);
    EXPECT_EQ(prec.finishes, 1);
    EXPECT_EQ(prec.code(), DIAG_red);
    // The settle timer is stopped, so no second finish can follow.
    EXPECT_FALSE(t.settling());
    clock.advance(10000);
    EXPECT_EQ(prec.finishes, 1);
}

TEST_F(dt_server_connection_test, a_test_deleted_while_it_waits_leaves_nothing_behind)
{
    auto t = std::make_unique<DTServerConnection>(&rec, u, clock);
    sta.state = 2;
    t->run();
    state(17);
    EXPECT_TRUE(t->settling());
    t.reset();
    EXPECT_EQ(clock.armed(), 0u);
    clock.advance(10000);
    EXPECT_EQ(rec.finishes, 0);
    // The listener set holds only the fixture's own.
    EXPECT_EQ(u.listener_count(), 0u);
}
