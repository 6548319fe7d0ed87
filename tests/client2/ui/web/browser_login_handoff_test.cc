#include "client2/ui/web/browser_login_handoff.h"

#include "common/msg.h"
#include "support/log_capture.h"
#include "support/login_web_service.h"

#include "../login_web_names.h"
#include "support/recording_ipc_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

// The browser login as the window drives it: the login lives on a worker
// thread that turns its own loop, the test thread plays the GUI thread,
// handing start and deletion over and taking the reports from the posted
// notices. The web service and the browser are the project's test ones.

namespace {

struct window : browser_login_host_cb {
    void on_login_state(int state) override { states.push_back(state); }
    void on_login_success(const std::string& id, const std::string& mail) override
    {
        deploy_id = id;
        email = mail;
        successes++;
    }
    std::vector<int> states;
    std::string deploy_id;
    std::string email;
    int successes = 0;
};

class handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        worker = std::make_unique<browser_login_worker>(
            loop, [this](int kind, intptr_t arg) { post(kind, arg); },
            [this](const std::string& url) { return open(url); });
        thread = std::thread([this] {
            worker->attach();
            while (!stop)
                loop.run_once(10);
            worker->detach();
        });
    }
    void TearDown() override
    {
        stop = true;
        thread.join();
        worker.reset();
    }

    // The worker's post function: the program posts to its window.
    void post(int kind, intptr_t arg)
    {
        std::lock_guard<std::mutex> g(lock);
        notices.emplace_back(kind, arg);
        wake.notify_one();
    }
    // The opener: the tests' browser, on the worker thread.
    bool open(const std::string& url)
    {
        std::lock_guard<std::mutex> g(lock);
        opened.push_back(url);
        if (start_browser)
            browsers.push_back(std::make_unique<child_process>(test_browser_argv(url)));
        return true;
    }
    // The GUI thread's message pump: delivers notices until `done`. The
    // first notice waits for the test browser (python3) to start and reach
    // the service, so the limit is a helper's start limit.
    bool pump_until(browser_login_host& host, const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(helper_start_limit_ms);
        while (!done()) {
            std::unique_lock<std::mutex> g(lock);
            if (!wake.wait_until(g, deadline, [this] { return !notices.empty(); }))
                return false;
            auto [kind, arg] = notices.front();
            notices.pop_front();
            g.unlock();
            EXPECT_EQ(kind, IPCM_browser_login);
            seen_ids.push_back(arg);
            host.deliver(arg);
        }
        return true;
    }

    evl loop;
    std::unique_ptr<browser_login_worker> worker;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<int, intptr_t>> notices;
    std::vector<intptr_t> seen_ids;
    bool start_browser = true;
    std::vector<std::string> opened;
    std::vector<std::unique_ptr<child_process>> browsers;
    recording_ipc_peer link;
};

} // namespace

TEST_F(handoff, a_full_attempt_reports_its_states_and_sends_the_deploy_id_to_the_engine)
{
    log_capture logs;
    login_web_service service(build_login_names());
    ASSERT_TRUE(service.ok());
    window w;
    login_client_info info{"de", "2.3.1.0", "Linux 6.1.0-test x86_64", "6.1.0"};
    browser_login_host host(*worker, link, &w, info);
    host.start(service.home_site());
    ASSERT_TRUE(pump_until(host, [&] { return w.successes || (!w.states.empty() && w.states.back() < 5); }))
        << service.output();
    EXPECT_EQ(w.states, (std::vector<int>{BL_start_login, BL_wait_redirect, BL_exchange_code, BL_get_deploy_id}));
    EXPECT_EQ(host.state(), BL_get_deploy_id);
    ASSERT_EQ(w.successes, 1) << service.output();
    EXPECT_EQ(w.deploy_id, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(w.email, "alice@example.test");
    bytes want = browser_login_deployid_msg(w.deploy_id, w.email);
    EXPECT_EQ(want, bytes("\x2f\x20" "00112233445566778899AABBCCDDEEFF" "\x12" "alice@example.test"));
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], want);
    for (intptr_t id : seen_ids)
        EXPECT_EQ(id, intptr_t(host.id()));

    // The service saw the client's description as built, the browser
    // reached the success page.
    std::string line;
    ASSERT_TRUE(service.event("start-login", line));
    EXPECT_EQ(event_value(line, "lang"), "de");
    EXPECT_EQ(line.substr(line.find(" client_info=") + 13),
              R"({"app_name":"Tarnell","app_version":"2.3.1.0","os_name":"Linux 6.1.0-test x86_64","os_version":"6.1.0"})");
    EXPECT_EQ(event_value(line, "redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
    std::string secret = event_value(line, "secret"), token = event_value(line, "token");
    ASSERT_TRUE(service.event("exchange-code", line));
    std::string code = event_value(line, "auth_code"), session = event_value(line, "session");
    // The browser's visit of the success page and the code exchange both
    // follow the redirect, in either order: the page is looked for in all
    // the service printed, not only after the exchange.
    ASSERT_TRUE(service.proc->wait_for("\nsuccess-page\n")) << service.output();
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(browsers.size(), 1u);
        EXPECT_TRUE(browsers[0]->wait_for("reached https://127.0.0.1:")) << browsers[0]->output();
    }
    // The log keeps the secrets out.
    for (const std::string& value : {secret, token, code, session}) {
        ASSERT_FALSE(value.empty());
        EXPECT_FALSE(logs.contains(value)) << value;
    }
    EXPECT_TRUE(logs.contains("ipc: sending deployid: [00112233445566778899AABBCCDDEEFF], email: [alice@example.test]"));
}

TEST_F(handoff, a_host_deleted_mid_attempt_ends_its_login_silently)
{
    start_browser = false;
    login_web_service service(build_login_names());
    ASSERT_TRUE(service.ok());
    login_client_info info{"en", "2.3.1.0", "Linux", "6.1.0"};
    window first;
    uint32_t first_id;
    std::string line;
    {
        browser_login_host host(*worker, link, &first, info);
        first_id = host.id();
        host.start(service.home_site());
        ASSERT_TRUE(pump_until(host, [&] { return first.states.size() == 2; }));
        ASSERT_TRUE(service.event("start-login", line));
    }
    // The next host's reports are its own: nothing of the first one's login
    // comes after its deletion, and its listener is gone.
    window second;
    browser_login_host host(*worker, link, &second, info);
    host.start(service.home_site());
    ASSERT_TRUE(pump_until(host, [&] { return second.states.size() == 2; }));
    EXPECT_EQ(first.states, (std::vector<int>{BL_start_login, BL_wait_redirect}));
    EXPECT_EQ(second.states, (std::vector<int>{BL_start_login, BL_wait_redirect}));
    EXPECT_NE(host.id(), first_id);
    EXPECT_EQ(seen_ids.back(), intptr_t(host.id()));
    // A second start during the attempt is refused by the login.
    host.start(service.home_site());
    host.cancel();
    ASSERT_TRUE(pump_until(host, [&] { return second.states.size() == 3; }));
    EXPECT_EQ(second.states.back(), BL_canceled);
    EXPECT_TRUE(link.sent.empty());
}
