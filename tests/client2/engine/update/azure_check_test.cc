// The cloud-host check: the probe's answer, the HTTP fall-back against web
// servers on loopback, when and how the engine reports the result, and the
// engine program's check in a namespace of the test's own, where the probe
// finds no DHCP server.

#include "client2/engine/store/session_state.h"
#include "client2/engine/update/azure_check.h"
#include "../engine_fixture.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/log_capture.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct results : azure_check_cb {
    void on_avc_res(azure_check* c) override
    {
        calls++;
        done = c->done;
        is_cloud = c->is_cloud;
    }
    int calls = 0;
    bool done = false;
    bool is_cloud = false;
};

evl& web_loop()
{
    evl& l = evl_default();
    if (!l.initialised())
        l.init();
    return l;
}

bool turn_check_until(const std::function<bool()>& done, int ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        web_loop().run_once(20);
    }
    return true;
}

// A loopback TCP port: bound, so nobody else takes it, and either
// refusing connections or taking them without ever answering.
class loopback_port {
public:
    explicit loopback_port(bool listening)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (listening)
            listen(fd_, 4);
    }
    ~loopback_port() { close(fd_); }
    loopback_port(const loopback_port&) = delete;
    loopback_port& operator=(const loopback_port&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/metadata/v1/InstanceInfo"; }

    uint16_t port = 0;

private:
    int fd_ = -1;
};

// python's web server on loopback over a folder that holds the metadata
// path; its port is read from what it prints.
class metadata_server {
public:
    explicit metadata_server(const std::vector<std::string>& prefix = {})
    {
        std::filesystem::create_directories(site.path() + "/metadata/v1");
        temp_dir::write(site.path() + "/metadata/v1/InstanceInfo", "{\"ID\":\"_test\"}\n");
        std::vector<std::string> argv = prefix;
        for (const char* a : {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory"})
            argv.push_back(a);
        argv.push_back(site.path());
        proc = std::make_unique<child_process>(argv);
        if (!proc->wait_for(" port ", helper_start_limit_ms))
            return;
        const std::string& out = proc->output();
        size_t at = out.find(" port ") + 6;
        port = out.substr(at, out.find_first_not_of("0123456789", at) - at);
    }

    std::string url(const std::string& path = "/metadata/v1/InstanceInfo") const
    {
        return "http://127.0.0.1:" + port + path;
    }

    temp_dir site;
    std::unique_ptr<child_process> proc;
    std::string port;
};

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// The check runs in a namespace of the test's own with the host's real
// probe thread: whatever it asks stays inside, and a link there decides
// what the probe finds.
class azure_check_ns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!netns_available())
            GTEST_SKIP() << "needs root and the ip command";
        ASSERT_TRUE(ns.ok());
    }

    // A veth link whose address has a lifetime, as a DHCP client's has, so
    // that the probe asks its server.
    void add_leased_link(const std::string& peer_ns)
    {
        std::vector<std::string> link = {"link", "add", "veth-c", "type", "veth", "peer", "name", "veth-s"};
        if (!peer_ns.empty()) {
            link.push_back("netns");
            link.push_back(peer_ns);
        }
        ASSERT_TRUE(ns.ip(link));
        ASSERT_TRUE(ns.ip({"addr", "add", "10.77.0.60/24", "dev", "veth-c", "valid_lft", "3600", "preferred_lft",
                           "3600"}));
        ASSERT_TRUE(ns.ip({"link", "set", "veth-c", "up"}));
        if (peer_ns.empty()) {
            ASSERT_TRUE(ns.ip({"link", "set", "veth-s", "up"}));
        }
    }

    // Starts the check inside the namespace and turns the loop there until
    // it reports; the URL is made inside too.
    void run(const std::function<std::string()>& url)
    {
        ns.enter([&] {
            avc.start(&r, 0, url());
            EXPECT_TRUE(turn_check_until([&] { return r.calls > 0; })) << log.text();
            EXPECT_TRUE(turn_check_until([] { return download_gauge.current == 0; }));
        });
    }

    netns ns{"avc"};
    results r;
    log_capture log;
    win32_host_services host;
    azure_check avc{host, web_loop()};
};

TEST_F(azure_check_ns, a_dhcp_server_that_offers_the_option_answers_without_the_web)
{
    netns server("avcs");
    ASSERT_TRUE(server.ok());
    add_leased_link(server.name());
    ASSERT_TRUE(server.ip({"addr", "add", "10.77.0.1/24", "dev", "veth-s"}));
    ASSERT_TRUE(server.ip({"link", "set", "veth-s", "up"}));
    child_process dnsmasq(server.exec({"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0",
                                       "--user=root", "--leasefile-ro", "--pid-file=", "--interface=veth-s",
                                       "--bind-interfaces", "--dhcp-range=10.77.0.50,10.77.0.150,255.255.255.0,1h",
                                       "--dhcp-option=245,a8:3f:81:10"}));
    ASSERT_TRUE(dnsmasq.wait_for("DHCP, sockets bound exclusively")) << dnsmasq.output();
    loopback_port never_asked(false);

    run([&] { return never_asked.url(); });
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.is_cloud);
    EXPECT_TRUE(log.contains("avc: true 2\n")) << log.text();
    EXPECT_TRUE(log.contains("avc: th_end\n")) << log.text();
    EXPECT_FALSE(log.contains("fallback")) << log.text();
}

TEST_F(azure_check_ns, fallback_that_fails_six_times_gives_five_retries_then_false)
{
    std::unique_ptr<loopback_port> closed;
    run([&] {
        closed = std::make_unique<loopback_port>(false);
        return closed->url();
    });

    std::string text = log.text();
    EXPECT_TRUE(log.contains("avc: warning, avc not ready, fallback\n")) << text;
    EXPECT_EQ(count_of(text, "avc: retry 1, ["), 5u) << text;
    for (int i = 1; i <= 5; i++)
        EXPECT_NE(text.find("avc: retry 1, [" + std::to_string(i) + "]\n"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "avc: false, f: ["), 1u) << text;
    EXPECT_LT(text.find("avc: retry 1, [5]"), text.find("avc: false, f:"));
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.is_cloud);
}

TEST_F(azure_check_ns, fallback_that_reaches_the_metadata_service_finds_a_cloud_host)
{
    metadata_server web(ns.exec({}));
    ASSERT_FALSE(web.port.empty()) << web.proc->output();

    // A missing page is a failure like any other, then the page is there.
    run([&] { return web.url("/metadata/v1/Missing"); });
    EXPECT_FALSE(r.is_cloud);
    EXPECT_EQ(count_of(log.text(), "avc: retry 1, ["), 5u) << log.text();
    EXPECT_TRUE(log.contains("avc: false, f: [http], e: [194]\n")) << log.text();

    r = results();
    log.clear();
    run([&] { return web.url(); });
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.is_cloud);
    EXPECT_TRUE(log.contains("avc: true 1\n")) << log.text();
    EXPECT_FALSE(log.contains("avc: retry 1")) << log.text();
    EXPECT_TRUE(web.proc->wait_for("\"GET /metadata/v1/InstanceInfo HTTP/1.1\" 200")) << web.proc->output();
}

// A probe that waits for a DHCP server that never answers: the stop does not
// wait for it, and its late result reaches nobody.
TEST_F(azure_check_ns, stop_leaves_a_running_probe_behind)
{
    add_leased_link("");
    loopback_port never_asked(false);
    bool stopped_first = false;
    ns.enter([&] {
        avc.start(&r, 0, never_asked.url());
        avc.stop();
        stopped_first = !log.contains("avc: false 2");
        // The probe still ends, and the reaper with it.
        EXPECT_TRUE(turn_check_until([&] { return log.contains("avc: false 2\n"); }, 15000)) << log.text();
        web_loop().run_once(50);
    });
    EXPECT_TRUE(stopped_first) << log.text();
    EXPECT_EQ(r.calls, 0);
    EXPECT_FALSE(log.contains("avc: th_end")) << log.text();
}

// ---- What the engine does with the result ------------------------------------

class avc_result : public engine_fixture {
protected:
    avc_result() { cfg.core_bits = 0x1000; }
};

TEST_F(avc_result, bits_are_set_and_sent_only_when_the_session_allows)
{
    const struct {
        const char* what;
        bool sync_sent;
        uint32_t state;
        bool done, is_cloud, amn;
        const char* log;
        bool pending;
        uint32_t bits;
    } cases[] = {
        {"before sync", false, STATE_online, true, true, true, "avc: send later at sync\n", false, 0x1000},
        {"between sync and online", true, STATE_sync, true, true, true, "avc: send later\n", true, 0x1000},
        {"online, cloud", true, STATE_online, true, true, false, "avc: send 1\n", false, 0x5000},
        {"online, marker", true, STATE_online, true, false, true, "avc: send 1\n", false, 0x41000},
        {"online, neither", true, STATE_online, true, false, false, "avc: send 1\n", false, 0x1000},
    };
    for (const auto& c : cases) {
        cfg.core_bits = 0x1000;
        eng.ses().login().set_sync_sent(c.sync_sent);
        eng.take_cloud_report();
        st.state = c.state;
        azure_check check(rec.host, loop);
        check.done = c.done;
        check.is_cloud = c.is_cloud;
        check.amn_marker = c.amn;
        std::filesystem::remove(file("t2-engine.cfg"));
        log_capture log;
        eng.on_avc_res(&check);
        EXPECT_TRUE(log.contains(c.log)) << c.what << "\n" << log.text();
        EXPECT_EQ(eng.cloud_report_waits(), c.pending) << c.what;
        EXPECT_EQ(cfg.core_bits, c.bits) << c.what;
        EXPECT_EQ(temp_dir::exists(file("t2-engine.cfg")), c.bits != 0x1000) << c.what << ": saved when a bit was set";
        // The bits go to the servers whenever the session is online.
        EXPECT_EQ(log.contains("ses: send_bits"), std::string(c.log) == "avc: send 1\n") << c.what << log.text();
    }
}

} // namespace
