#include "client2/ui/model/ui_notify.h"

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "platform/socket.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tls_peer.h"

#include "support/recording_ipc_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// The notification check against openssl s_server on 127.0.0.1 with a
// certificate of the test authority. The server serves an answer only under
// the file named by the exact path and query of the request, so a request
// that differs by one byte gets none. The worker's loop runs on a clock
// that the test steps; the test thread also plays the GUI thread.

namespace {

// The site and its server, shared by the tests of this file.
struct notice_site {
    notice_site()
    {
        test_ca* ca = test_ca_trusted();
        if (!ca || !ca->issue("notice-site", "IP:127.0.0.1", cert))
            return;
        server = std::make_unique<tls_server>(cert, root.path(), std::vector<std::string>{"-HTTP"});
    }
    bool ok() const { return server && server->ok(); }
    void answer(const std::string& query, const std::string& body)
    {
        temp_dir::write(root.file("tarnell_notification.ashx?" + query), http_response_file(body));
    }

    test_cert cert;
    temp_dir root;
    std::unique_ptr<tls_server> server;
};

notice_site& site()
{
    static notice_site s;
    return s;
}

// The query of this file's settings, as the service must see it.
std::string query(uint32_t msgid)
{
    return "msgid=" + std::to_string(msgid)
        + "&pri=1&ver=2.3.1.0&pl=linux64&os=linux64&lang=en&proto=38&clientid=alice&attached=no&uimode=0";
}

class notify : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site().ok());
        ASSERT_TRUE(loop.init());
        cfg.home_site = "127.0.0.1:" + std::to_string(site().server->port);
        cfg.language = "en";
        cfg.username = "alice";
        cfg.own_version = {2, 3, 1, 0};
        cfg.platform = "linux64";
        u = std::make_unique<ui>(cfg, sta, link, loop);
    }
    void TearDown() override { u.reset(); }

    void start()
    {
        ui_notification_start(*u, [this](int kind, intptr_t) { posts.push_back(kind); });
    }
    // Moves both clocks on and turns the loop once.
    void step(int64_t seconds)
    {
        ms += seconds * 1000;
        sec += seconds;
        loop.run_once(0);
    }
    // Plays the GUI thread's part (the schedule and the request go there
    // and the request comes back), then the worker's turn that starts the
    // download.
    void answer_check()
    {
        ui_notification_deliver(*u);
        loop.run_once(0);
    }
    void check()
    {
        ui_check_notification(*u);
        answer_check();
    }
    // Turns the loop until the running download has ended.
    bool finish_download()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (u->notif_dl->is_running && std::chrono::steady_clock::now() < deadline)
            loop.run_once(20);
        return !u->notif_dl->is_running;
    }

    int64_t ms = 5000000;
    int64_t sec = 1760000000;
    evl loop{evl_clock{[this] { return ms; }, [this] { return sec; }}};
    win32_config cfg;
    win32_state sta;
    recording_ipc_peer link;
    std::unique_ptr<ui> u;
    std::vector<int> posts;
};

} // namespace

TEST_F(notify, first_start_checks_after_two_minutes_and_queues_the_notification_once)
{
    site().answer(query(0), "MsgID 7\nPriority 1\nUrl https://127.0.0.1/notice/7\n");
    log_capture logs;
    start();
    EXPECT_EQ(u->notif_timer.interval, 3600000u);
    EXPECT_TRUE(u->notif_timer.armed());
    EXPECT_EQ(u->notif_start_timer.interval, 120000u);
    ASSERT_TRUE(u->notif_start_timer.armed());
    // The schedule reaches the settings only on the GUI thread.
    EXPECT_EQ(posts, std::vector<int>{IPCM_notification});
    EXPECT_EQ(cfg.next_check_time, 0u);
    ui_notification_deliver(*u);
    EXPECT_GE(cfg.next_check_time, 172800u);
    EXPECT_LE(cfg.next_check_time, 172800u + 14400u);

    step(119);
    EXPECT_FALSE(u->notif_dl->is_running);
    step(1);
    EXPECT_FALSE(u->notif_start_timer.armed());
    EXPECT_TRUE(logs.contains("check for notification\n"));
    // The request is built on the GUI thread from the settings.
    EXPECT_FALSE(u->notif_dl->is_running);
    answer_check();
    EXPECT_TRUE(u->notif_dl->is_running);
    EXPECT_TRUE(logs.contains("ntf: checking notifications [https://" + cfg.home_site
                              + "/tarnell_notification.ashx?" + query(0) + "]\n"));
    ASSERT_TRUE(finish_download());
    EXPECT_TRUE(logs.contains(
        "ntf: got answer, id: 7, prio: 1, hasmore: 0, w: 400, h: 300, url: [https://127.0.0.1/notice/7]\n"))
        << logs.text();
    EXPECT_TRUE(u->tray.empty());
    ui_notification_deliver(*u);
    ASSERT_EQ(u->tray.size(), 1u);
    const tray_msg& m = u->tray.messages()[0];
    EXPECT_EQ(m.type, uint32_t(TM_server_notice));
    EXPECT_EQ(m.text3, "https://127.0.0.1/notice/7");
    EXPECT_EQ(m.num1, 400u);
    EXPECT_EQ(m.num2, 300u);
    EXPECT_EQ(m.msg_id, 7u);
    EXPECT_EQ(m.ntf_priority, 1u);
    EXPECT_EQ(cfg.notif_last_check, uint64_t(sec));
    EXPECT_TRUE(cfg.changed);
    EXPECT_GE(cfg.next_check_time, uint64_t(sec) + 172800u);
    EXPECT_LE(cfg.next_check_time, uint64_t(sec) + 172800u + 14400u);

    // A second notification while the first is still queued is dropped.
    site().answer(query(0), "MsgID 8\nPriority 0\nWidth 640\nHeight 480\nUrl https://127.0.0.1/notice/8\n");
    check();
    ASSERT_TRUE(finish_download());
    ui_notification_deliver(*u);
    ASSERT_EQ(u->tray.size(), 1u);
    EXPECT_EQ(u->tray.messages()[0].msg_id, 7u);
    EXPECT_TRUE(logs.contains("tray: duplicated message, 9\n"));
}

TEST_F(notify, answers_that_queue_nothing)
{
    struct answer_case {
        const char* body; // null: no answer at that address
        const char* log;
    };
    // A notice that would be queued, were it not past the answer's limit.
    std::string long_answer = "MsgID 9\nPriority 1\nUrl https://127.0.0.1/n\n";
    while (long_answer.size() <= notification_downloader::answer_limit)
        long_answer += "# " + std::string(98, 'x') + "\n";
    const answer_case cases[] = {
        {"MsgID 0\nPriority 1\nUrl https://127.0.0.1/n\n", "ntf: no new notification\n"},
        {"MsgID 9\nPriority 2\nUrl https://127.0.0.1/n\n", "ntf: user priority is lower than notification\n"},
        {"MsgID 9\nPriority 1\nUrl http://127.0.0.1/n\n", "ntf: notification url is not https, dropped\n"},
        {"MsgID 9\nPriority 1\nUrl javascript:alert(1)\n", "ntf: notification url is not https, dropped\n"},
        {nullptr, "ntf: download error\n"},
        {long_answer.c_str(), "ntf: answer longer than 65536 bytes\n"},
    };
    cfg.notif_last_check = uint64_t(sec);
    start();
    EXPECT_FALSE(u->notif_start_timer.armed());
    uint32_t msgid = 100;
    for (const answer_case& c : cases) {
        cfg.notif_last_msg_id = ++msgid;
        if (c.body)
            site().answer(query(msgid), c.body);
        log_capture logs;
        check();
        EXPECT_TRUE(logs.contains("ntf: checking notifications [")) << c.log;
        ASSERT_TRUE(finish_download()) << c.log;
        ui_notification_deliver(*u);
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        EXPECT_TRUE(u->tray.empty()) << c.log;
    }
}

TEST_F(notify, an_interval_below_an_hour_brings_back_the_defaults)
{
    cfg.notif_last_check = uint64_t(sec);
    cfg.notif_interval = 60;
    cfg.notif_random = 0;
    log_capture logs;
    start();
    EXPECT_TRUE(logs.contains("assert delay >= shortest_interval"));
    EXPECT_EQ(cfg.notif_interval, 60u);
    ui_notification_deliver(*u);
    EXPECT_EQ(cfg.notif_interval, 172800u);
    EXPECT_EQ(cfg.notif_random, 14400u);
    EXPECT_GE(cfg.next_check_time, uint64_t(sec) + 172800u);
    EXPECT_LE(cfg.next_check_time, uint64_t(sec) + 172800u + 14400u);

    // Not due: the hourly timer fires and checks nothing.
    EXPECT_FALSE(u->notif_start_timer.armed());
    step(3600);
    EXPECT_FALSE(logs.contains("check for notification"));
    EXPECT_TRUE(u->notif_timer.armed());
}

TEST_F(notify, a_check_while_one_runs_moves_the_schedule_and_termination_ends_both)
{
    // A site that takes the connection and never answers.
    int silent = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    ASSERT_EQ(sk_tcp_create(silent), 0);
    ASSERT_EQ(sk_bind(silent, ip4_loopback, 0), 0);
    ASSERT_EQ(sk_listen(silent, 5), 0);
    sk_getsockname(silent, ip, port);
    cfg.home_site = "127.0.0.1:" + std::to_string(port);
    cfg.notif_last_check = uint64_t(sec);
    start();
    log_capture logs;
    check();
    ASSERT_TRUE(u->notif_dl->is_running);
    step(30);
    check();
    EXPECT_TRUE(logs.contains("assert !is_running"));
    EXPECT_EQ(cfg.notif_last_check, uint64_t(sec));

    // A request that arrives after the termination starts nothing.
    ui_check_notification(*u);

    u->loop_running = true;
    ui_term(*u);
    EXPECT_TRUE(logs.contains("ui: term\nntf: clear [1]\n")) << logs.text();
    EXPECT_FALSE(u->notif_timer.armed());
    EXPECT_FALSE(u->notif_start_timer.armed());
    EXPECT_EQ(u->notif_dl, nullptr);
    EXPECT_FALSE(u->loop_running);
    answer_check();
    ui_check_notification(*u);
    EXPECT_TRUE(logs.contains("assert u.notif_dl != nullptr"));
    step(7200);
    sk_close(silent);
}

TEST_F(notify, request_values_are_encoded_and_only_a_host_is_taken)
{
    cfg.username = "a b&c=d/é";
    cfg.language = "pt-BR";
    cfg.notif_last_msg_id = 12;
    cfg.notif_priority = 3;
    sta.bits2 = 0x83;
    std::string url;
    ASSERT_TRUE(ui_notification_url(cfg, sta, url));
    EXPECT_EQ(url, "https://" + cfg.home_site
                       + "/tarnell_notification.ashx?msgid=12&pri=3&ver=2.3.1.0&pl=linux64&os=linux64&lang=pt-BR"
                         "&proto=38&clientid=a%20b%26c%3Dd%2F%C3%A9&attached=yes&uimode=3");

    const std::pair<const char*, bool> hosts[] = {
        {"notify.example.net", true}, {"10.1.2.3:8443", true}, {"[::1]:443", true}, {"h:65535", true},
        {"", false}, {"evil.example/x?msgid=1#", false}, {"h:0", false}, {"h:65536", false},
        {"a b", false}, {"user@host", false}, {"[::1", false}, {".host", false},
    };
    for (const auto& [host, ok] : hosts) {
        cfg.home_site = host;
        EXPECT_EQ(ui_notification_url(cfg, sta, url), ok) << host;
    }

    // A check with an unusable host fetches nothing, and the schedule moves.
    cfg.notif_last_check = 0;
    start();
    log_capture logs;
    check();
    EXPECT_TRUE(logs.contains("ntf: web host [.host] is not a host name, no check\n"));
    EXPECT_FALSE(u->notif_dl->is_running);
    EXPECT_EQ(cfg.notif_last_check, uint64_t(sec));
}

TEST(notify_link, the_engine_links_notice_carries_the_check_to_the_gui_thread)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    std::vector<std::pair<int, intptr_t>> posted;
    the_ipc_peer link([&](int kind, intptr_t arg) { posted.emplace_back(kind, arg); }, loop);
    win32_config cfg;
    win32_state sta;
    ui u(cfg, sta, link, loop);
    ui_notification_start(u, [&](int kind, intptr_t arg) { link.post(kind, arg); });
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(cfg.next_check_time, 0u);
    log_capture logs;
    for (auto [kind, arg] : posted)
        link.do_message(u, kind, arg);
    EXPECT_GE(cfg.next_check_time, 172800u);
    EXPECT_FALSE(logs.contains("unknown message"));
    ui_term(u);
}
