// The update check: the schedule of automatic checks, the version-check URL,
// starting a check with a stand-in updater, what the updater's reports do,
// and the two update requests.

#include "client2/engine/update/update_check.h"
#include "client2/shared/shared_state.h"
#include "../engine_fixture.h"
#include "fake_updater.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "web_peers.h"

#include <chrono>
#include <climits>
#include <filesystem>

namespace {

// Exercises the update check from its helper functions up to the engine. The first tests call the
// functions for the schedule offset, the URL, version order and language codes directly, over
// tables of cases. The fixture then hands the engine a fake updater and keeps a plain pointer to
// it, so a test sets the fake's state before a call and reads the URLs it was given afterwards.
// The fake's reports go back through the engine's callback into the shared state record, which
// tests read in place or from the set_state messages a client received.
TEST(update_check, offset_is_the_interval_plus_a_drawn_share_and_never_below_an_hour)
{
    const struct {
        uint32_t draw;
        // The share is random * draw / UINT32_MAX, rounded down: half the range with 600 gives
        // 299, so 86400 becomes 86699, and the full draw reaches the whole 600. With a span of
        // 2^40 that product needs about 72 bits, more than a uint64_t holds.
        uint64_t interval, random;
        uint64_t offset, interval_after, random_after;
        // Set where the sum falls under 3600. 3000 + 599 is one second short, so both settings
        // return to 86400 and 600 and the same draw is applied to those, giving 87000; 3000 + 600
        // just passes and stays as it is.
        bool asserts;
    } cases[] = {
        {0, 86400, 600, 86400, 86400, 600, false},
        {UINT32_MAX, 86400, 600, 87000, 86400, 600, false},
        {UINT32_MAX / 2, 86400, 600, 86699, 86400, 600, false},
        {UINT32_MAX, 3000, 600, 3600, 3000, 600, false},
        // Settings that would check more often than hourly are put back.
        {UINT32_MAX, 3000, 599, 87000, 86400, 600, true},
        {0, 0, 0, 86400, 86400, 600, true},
        {UINT32_MAX, 0, 0, 87000, 86400, 600, true},
        // A random span past 32 bits does not overflow.
        {UINT32_MAX, 7200, uint64_t(1) << 40, 7200 + (uint64_t(1) << 40), 7200, uint64_t(1) << 40, false},
    };
    for (const auto& c : cases) {
        log_capture log;
        // Copies, because the function takes both settings by reference and may rewrite them.
        uint64_t interval = c.interval, random = c.random;
        EXPECT_EQ(update_check_offset(c.draw, interval, random), c.offset) << c.draw << " " << c.interval;
        EXPECT_EQ(interval, c.interval_after);
        EXPECT_EQ(random, c.random_after);
        EXPECT_EQ(log.contains("assert offset >= min_offset"), c.asserts) << log.text();
    }
}

TEST(update_check, url_replaces_every_placeholder_at_every_place)
{
    // The values are positional: os, ver, lang, auto, then the four OS version parts. They all
    // differ, so two swapped fields show up in the long URL below.
    update_url_values v{"linux64", "2.3.1.0", "pt-BR", "no", "6", "1", "42", "x86_64"};
    const struct {
        const char* tmpl;
        const char* url;
    } cases[] = {
        {"http://h/v?a=$auto&b=$auto", "http://h/v?a=no&b=no"},
        {"http://h/versioncheck.asp", "http://h/versioncheck.asp"},
        {"https://h/v?os=$os&majorosver=$majorosver&minorosver=$minorosver&buildosver=$buildosver"
         "&platformosver=$platformosver&ver=$ver&lang=$lang&auto=$auto",
         "https://h/v?os=linux64&majorosver=6&minorosver=1&buildosver=42&platformosver=x86_64&ver=2.3.1.0"
         "&lang=pt-BR&auto=no"},
        {"$ver$ver$os", "2.3.1.02.3.1.0linux64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_url_build(c.tmpl, v), c.url) << c.tmpl;

    // The search goes on after what was inserted.
    std::string text = "a$xb$x";
    // The replacement contains the pattern itself. A search restarted at the inserted text would
    // find it again without end; going on behind it doubles each of the two original matches once.
    replace_every(text, "$x", "$x$x");
    EXPECT_EQ(text, "a$x$xb$x$x");
}

TEST(update_check, versions_compare_number_by_number)
{
    const struct {
        uint32_t avail[4];
        bool newer;
    } cases[] = {
        {{2, 3, 0, 9}, false},
        {{2, 3, 1, 1}, true},
        {{2, 3, 1, 0}, false},
        {{2, 10, 0, 0}, true}, // not compared as text
        {{3, 0, 0, 0}, true},
        {{1, 99, 99, 99}, false},
    };
    const uint32_t have[4] = {2, 3, 1, 0};
    for (const auto& c : cases)
        EXPECT_EQ(version_newer(c.avail, have), c.newer) << version4_text(c.avail);
}

TEST(update_check, only_short_language_codes_are_taken)
{
    for (const char* ok : {"en", "deu", "pt-BR", "zh_TW", "sr-Latn"})
        EXPECT_TRUE(language_code_ok(ok)) << ok;
    // The code ends up in the check URL, so a value such as "en&x=1" would add a parameter of its
    // own. The near misses fix the lengths: four letters in front, or one or nine behind the
    // separator, are refused.
    for (const char* bad : {"", "e", "engl", "en-", "en-B", "en-ABCDEFGHI", "en&x=1", "en US", "../en", "en-B/R",
                            "$os", "12"})
        EXPECT_FALSE(language_code_ok(bad)) << bad;

    log_capture log;
    std::string lang = "de";
    // A refused value leaves the old one in place, and the log line names the kept value, not the
    // refused one.
    language_take(lang, "fr&auto=yes");
    EXPECT_EQ(lang, "de");
    EXPECT_TRUE(log.contains("cfg: language is not a language code, kept [de]\n")) << log.text();
    language_take(lang, "fr");
    EXPECT_EQ(lang, "fr");
}

class update_engine : public engine_fixture {
protected:
    update_engine()
    {
        cfg.version = {2, 3, 1, 0};
        cfg.platform = "linux64";
        cfg.language = "en";
        cfg.update_url = "http://upd.test/v?os=$os&ver=$ver&lang=$lang&auto=$auto";
        auto u = std::make_unique<fake_updater>(eng.loop(), &eng);
        // The pointer is taken before ownership moves into the engine.
        fake = u.get();
        eng.set_updater(std::move(u));
    }

    // The state record in the last set_state the client got.
    shared_state last_state(ipc_peer* c)
    {
        // Later records overwrite earlier ones, so the last one wins; a client that got none
        // yields a default record.
        shared_state s;
        for (const bytes& m : take(c)) {
            if (m.empty() || uint8_t(m[0]) != IPC_set_state)
                continue;
            // The first byte is the message type, and the record starts behind it.
            parser p(m);
            p.take(1);
            shared_state_read(p, s);
        }
        return s;
    }

    // Not owned: valid while the engine, or whoever took the updater back from set_updater, keeps
    // it alive.
    fake_updater* fake = nullptr;
};

TEST_F(update_engine, a_check_moves_the_schedule_and_gives_the_updater_the_url)
{
    ipc_peer* ui = client();
    cfg.last_upd_time = 5;
    EXPECT_TRUE(eng.check_update(true, false));

    uint64_t now = static_cast<uint64_t>(loop.now_sec());
    EXPECT_EQ(cfg.last_upd_time, now);
    // The draw is not fixed here, so the test checks the range it can give: the interval of 86400
    // up to that plus the random span of 600.
    EXPECT_GE(cfg.next_update_check, now + 86400);
    EXPECT_LE(cfg.next_update_check, now + 87000);
    EXPECT_NE(temp_dir::read(file("t2-engine.cfg")).find("Update.LastUpdTime"), std::string::npos);

    ASSERT_EQ(fake->version_urls.size(), 1u);
    EXPECT_EQ(fake->version_urls[0], "http://upd.test/v?os=linux64&ver=2.3.1.0&lang=en&auto=yes");
    shared_state s = last_state(ui);
    // State 2 is what the fake reports from inside fetch_version, so this also shows that a report
    // made during the call reaches the client.
    EXPECT_EQ(s.update_state, 2);
    EXPECT_TRUE(s.update_auto);
}

TEST_F(update_engine, the_timers_check_weekly_and_once)
{
    const struct {
        evl_timer engine::*timer;
        const char* automatic;
    } cases[] = {
        {&engine::upd_periodic, "weekly"},
        {&engine::upd_once, "yes"},
    };
    for (const auto& c : cases) {
        // The check of the previous row left the fake in state 2; it is set back to 1 so that this
        // row starts from an idle updater.
        fake->st.state = 1;
        cfg.update_auto = true;
        cfg.last_upd_time = 0;
        cfg.next_update_check = 0;
        // The handler is called directly, with the schedule zeroed above so that a check is due at
        // once.
        eng.on_timer(eng.*c.timer);
        ASSERT_FALSE(fake->version_urls.empty());
        EXPECT_EQ(fake->version_urls.back(), std::string("http://upd.test/v?os=linux64&ver=2.3.1.0&lang=en&auto=")
                                                 + c.automatic);
    }
    // With automatic checks off neither timer checks.
    fake->version_urls.clear();
    // Idle and due again, so neither a busy updater nor the schedule can be the reason why no URL
    // arrives.
    fake->st.state = 1;
    cfg.update_auto = false;
    cfg.last_upd_time = 0;
    cfg.next_update_check = 0;
    eng.on_timer(eng.upd_periodic);
    eng.on_timer(eng.upd_once);
    EXPECT_TRUE(fake->version_urls.empty());
    loop.timer_cancel(eng.upd_periodic);
}

TEST_F(update_engine, a_check_that_cannot_start_is_false_but_still_moves_the_schedule)
{
    const struct {
        const char* what;
        uint8_t state;
        bool granted;
        bool has_updater;
        // How often the updater was asked. A busy one is not asked at all, while a refused
        // connection shows only after the URL was handed over.
        size_t urls;
    } cases[] = {
        {"busy", 3, true, true, 0},
        {"no connection", 1, false, true, 1},
        {"no updater", 1, true, false, 0},
    };
    for (const auto& c : cases) {
        fake->version_urls.clear();
        fake->st.state = c.state;
        fake->connection_granted = c.granted;
        std::unique_ptr<updater> kept;
        // Ownership comes back to the test here, which keeps the object behind `fake` alive for
        // the URL count below.
        if (!c.has_updater)
            kept = eng.set_updater(nullptr);
        st.update_auto = false;
        cfg.last_upd_time = 0;
        log_capture log;
        EXPECT_FALSE(eng.check_update(true, true)) << c.what;
        EXPECT_NE(cfg.last_upd_time, 0u) << c.what;
        // The call asked for an automatic check, but one that did not start must not leave the
        // record marked as automatic.
        EXPECT_FALSE(st.update_auto) << c.what;
        EXPECT_EQ(fake->version_urls.size(), c.urls) << c.what;
        if (!c.has_updater) {
            EXPECT_TRUE(log.contains("upd: no updater, version check not started\n")) << log.text();
            eng.set_updater(std::move(kept));
        }
    }
}

TEST_F(update_engine, only_an_automatic_check_that_finds_a_newer_version_downloads)
{
    const struct {
        bool automatic;
        const char* avail;
        const char* log;
        bool downloads;
    } cases[] = {
        {true, "2.3.0.9", "upd: not updating, have [2.3.1.0], avail [2.3.0.9]\n", false},
        {true, "2.3.1.1", "upd: initiating an update, have [2.3.1.0], avail [2.3.1.1]\n", true},
        {true, "2.3.1.0", "upd: not updating, have [2.3.1.0], avail [2.3.1.0]\n", false},
        {true, "newest", "upd: invalid version string\n", false},
        {false, "9.0.0.0", nullptr, false},
    };
    for (const auto& c : cases) {
        ipc_peer* ui = client();
        fake->package_urls.clear();
        // A download in an earlier row leaves state 3 and a version behind; a fresh status removes
        // both.
        fake->st = updater_status();
        ASSERT_TRUE(eng.check_update(c.automatic, false));
        log_capture log;
        // The engine decides inside this call: for a newer version it calls fetch_package from its
        // callback, so the fake is already in state 3 when the call returns.
        fake->version_arrived(c.avail, "http://upd.test/pkg");
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.avail << "\n" << log.text();
        }
        EXPECT_EQ(fake->package_urls, c.downloads ? std::vector<std::string>{"http://upd.test/pkg"}
                                                  : std::vector<std::string>{})
            << c.avail;
        // Every report reaches the state record.
        shared_state s = last_state(ui);
        EXPECT_EQ(s.update_version, c.avail);
        EXPECT_EQ(s.update_package, "http://upd.test/pkg");
        EXPECT_EQ(s.update_state, c.downloads ? 3 : 1);
        ui->drop();
    }
}

TEST_F(update_engine, the_update_requests_answer_whether_they_started)
{
    ipc_peer* ui = client();
    // A made-up id that shows whether a refused request leaves the requester alone.
    st.update_requester = 77;
    fake->st.state = 3;
    request(ui, msg_of(IPC_update_get_version));
    // The answer is the request's type byte and then 1 for started or 2 for not started. It is the
    // last message, behind any status reports the call caused.
    EXPECT_EQ(take(ui).back(), bytes("\x1c\x02", 2));
    EXPECT_EQ(st.update_requester, 77u);

    fake->st.state = 1;
    request(ui, msg_of(IPC_update_get_version));
    EXPECT_EQ(take(ui).back(), bytes("\x1c\x01", 2));
    EXPECT_EQ(st.update_requester, ui->id);
    EXPECT_FALSE(st.update_auto);

    // The package: only with version information in hand.
    request(ui, msg_of(IPC_update_get_package));
    // The fake is still in state 2 from the version request and holds no version, so it refuses
    // the package.
    EXPECT_EQ(take(ui).back(), bytes("\x1d\x02", 2));
    fake->version_arrived("2.4.0.0", "http://upd.test/pkg-2.4");
    take(ui);
    request(ui, msg_of(IPC_update_get_package));
    EXPECT_EQ(take(ui).back(), bytes("\x1d\x01", 2));
    EXPECT_EQ(fake->package_urls.back(), "http://upd.test/pkg-2.4");

    // The returned owner is dropped, which destroys the fake; `fake` must not be used after this
    // line.
    eng.set_updater(nullptr);
    request(ui, msg_of(IPC_update_get_package));
    EXPECT_EQ(take(ui).back(), bytes("\x1d\x02", 2));
}

TEST_F(update_engine, an_automatic_check_names_no_interface_that_asked_an_earlier_one)
{
    ipc_peer* ui = client();
    request(ui, msg_of(IPC_update_get_version));
    EXPECT_EQ(take(ui).back(), bytes("\x1c\x01", 2));
    fake->version_arrived("2.3.1.0", "http://upd.test/pkg");
    EXPECT_EQ(last_state(ui).update_requester, ui->id);

    // The weekly check ends with nobody's name on it, so no interface shows
    // its result.
    cfg.update_auto = true;
    cfg.next_update_check = 0;
    eng.on_timer(eng.upd_periodic);
    loop.timer_cancel(eng.upd_periodic);
    // The same version as installed, so the automatic check starts no download and the state stays
    // 1.
    fake->version_arrived("2.3.1.0", "http://upd.test/pkg");
    shared_state s = last_state(ui);
    EXPECT_EQ(s.update_state, 1);
    EXPECT_TRUE(s.update_auto);
    EXPECT_EQ(s.update_requester, 0u);
}

// The request the engine builds, as a web server on loopback logs it.
TEST_F(update_engine, the_built_url_reaches_a_web_server)
{
    // The download runs on the engine's loop.
    evl& web_loop = eng.loop();
    // Left empty, as the response does not matter: the fake counts success and error alike as the
    // end, and the test looks at the logged request line.
    temp_dir site;
    // Its start alone can take over 10 s on a loaded machine.
    python_http_server web(site.path());
    ASSERT_TRUE(web.ok()) << web.proc->output();
    child_process& server = *web.proc;
    const std::string port = std::to_string(web.port);

    cfg.update_url = "http://127.0.0.1:" + port + "/versioncheck_tarnell.asp?auto=$auto&os=$os&again=$auto&ver=$ver";
    fake->fetch_over_http = true;
    ipc_peer* ui = client();
    request(ui, msg_of(IPC_update_get_version));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fake->http_ended && std::chrono::steady_clock::now() < deadline)
        web_loop.run_once(50);
    ASSERT_TRUE(fake->http_ended);
    // The log line comes from another process and may arrive after the transfer has ended, hence a
    // wait and not a plain look at the output.
    EXPECT_TRUE(server.wait_for("\"GET /versioncheck_tarnell.asp?auto=no&os=linux64&again=no&ver=2.3.1.0 HTTP/1.1\""))
        << server.output();
}

} // namespace
