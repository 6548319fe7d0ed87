#include "client2/engine/transport/upnp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "../events/evl_test_util.h"
#include "pipe_test_util.h"

namespace {

std::string between(const std::string& s, const std::string& a, const std::string& b)
{
    size_t i = s.find(a);
    if (i == std::string::npos)
        return {};
    i += a.size();
    return s.substr(i, s.find(b, i) - i);
}

std::string http_reply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A scripted gateway on loopback: answers each M-SEARCH with `answers`
// ("PORT" stands for its HTTP port), serves a description and a mapping
// table, and records every HTTP request it was sent.
struct gateway {
    struct entry {
        std::string desc;
        uint16_t port;
        std::string proto;
    };
    std::vector<std::string> answers = {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                                        "LOCATION: http://127.0.0.1:PORT/desc.xml\r\n\r\n"};
    std::string description = "<root><device><serviceList>"
                              "<service><serviceType>urn:schemas-upnp-org:service:Layer3:1</serviceType>"
                              "<controlURL>/l3</controlURL></service>"
                              "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                              "<controlURL>/ctl</controlURL></service>"
                              "</serviceList></device></root>";
    bool endless = false; // the description's body never ends
    std::vector<entry> table;

    int udp = -1;
    uint16_t udp_port = 0;
    loopback_listener http;
    std::mutex mu;
    std::vector<std::string> requests;
    std::atomic<int> searches{0};
    std::atomic<bool> stop{false};
    std::vector<int> held;
    std::thread th;

    gateway()
    {
        EXPECT_EQ(sk_udp_create(udp), 0);
        EXPECT_EQ(sk_bind(udp, ip4_loopback, 0), 0);
        uint32_t ip;
        EXPECT_EQ(sk_getsockname(udp, ip, udp_port), 0);
    }
    ~gateway()
    {
        stop = true;
        if (th.joinable())
            th.join();
        for (int fd : held)
            sk_close(fd);
        sk_close(udp);
    }
    void run()
    {
        th = std::thread([this] { serve(); });
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> g(mu);
        return requests;
    }
    size_t count(const std::string& what)
    {
        size_t n = 0;
        for (auto& r : seen())
            n += r.find(what) != std::string::npos;
        return n;
    }

private:
    void serve()
    {
        while (!stop) {
            pollfd p[2] = {{udp, POLLIN, 0}, {http.fd, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                char buf[1500];
                uint32_t ip;
                uint16_t port;
                int err;
                if (sk_recvfrom(udp, buf, sizeof buf, ip, port, err) > 0) {
                    ++searches;
                    for (auto a : answers) {
                        size_t i = a.find("PORT");
                        if (i != std::string::npos)
                            a.replace(i, 4, std::to_string(http.port));
                        sk_sendto(udp, a.data(), a.size(), ip, port, err);
                    }
                }
            }
            if (p[1].revents & POLLIN)
                answer_one();
        }
    }
    void answer_one()
    {
        int c = -1;
        if (sk_accept(http.fd, c) != 0 || c < 0)
            return;
        fcntl(c, F_SETFL, fcntl(c, F_GETFL) & ~O_NONBLOCK);
        timeval tv{2, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string req;
        char buf[4096];
        for (;;) {
            size_t head = req.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::string len = between(req, "Content-Length: ", "\r\n");
                if (req.size() >= head + 4 + (len.empty() ? 0 : std::stoul(len)))
                    break;
            }
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
        }
        {
            std::lock_guard<std::mutex> g(mu);
            requests.push_back(req);
        }
        std::string out;
        bool keep = false;
        if (req.rfind("GET ", 0) == 0) {
            if (endless) {
                out = "HTTP/1.0 200 OK\r\n\r\n<root>";
                keep = true;
            } else {
                out = http_reply("200 OK", description);
            }
        } else if (req.find("#GetGenericPortMappingEntry") != std::string::npos) {
            size_t i = std::stoul(between(req, "<NewPortMappingIndex>", "<"));
            if (i < table.size())
                out = "HTTP/1.0 200 OK\r\n\r\n<NewRemoteHost></NewRemoteHost><NewExternalPort>" +
                      std::to_string(table[i].port) + "</NewExternalPort><NewProtocol>" + table[i].proto +
                      "</NewProtocol><NewPortMappingDescription>" + table[i].desc + "</NewPortMappingDescription>";
            else
                out = http_reply("500 Internal Server Error", "<errorDescription>Invalid NewPortMappingIndex"
                                                              "</errorDescription>");
        } else {
            out = http_reply("200 OK", "<ok/>");
        }
        (void)!write(c, out.data(), out.size());
        if (keep)
            held.push_back(c);
        else
            sk_close(c);
    }
};

struct req : upnp_req {
    std::vector<int32_t> results;
    void on_result(int32_t code) override { results.push_back(code); }
};

struct term_rec : upnp_term_cb {
    std::vector<int> done;
    void on_upnp_done(int v) override { done.push_back(v); }
};

struct upnp : ::testing::Test {
    fake_time ft;
    evl loop{ft.clock()};
    gateway gw;
    std::unique_ptr<upnp_ctx> ctx;
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        ctx = std::make_unique<upnp_ctx>(loop);
        ctx->own_id = "me";
        ctx->ssdp_ip = ip4_loopback;
        ctx->ssdp_port = gw.udp_port;
    }
    void TearDown() override
    {
        ctx.reset();
        loop.run_once(0);
        expect_no_live_pipes();
    }
    // Steps the fake clock past `ms` and turns until the main timer ran.
    void pass(uint32_t ms)
    {
        ft.ms += ms;
        ft.sec += ms / 1000 + 1;
        loop.run_once(10);
        loop.run_once(10);
    }
};

} // namespace

TEST_F(upnp, clears_its_old_mappings_maps_the_port_and_deletes_it_at_termination)
{
    gw.table = {{"Tarnell [me]  ", 4000, "UDP"},
                {"Other program", 4001, "UDP"},
                {"Tarnell [me]  ", 5000, "UDP"}, // the add below replaces it
                {"Tarnell [me]  ", 4002, "TCP"}};
    gw.run();
    req add;
    add.port = 5000;
    add.client = 0x7F000001;
    add.client_port = 5000;
    ASSERT_TRUE(ctx->start(ip4_loopback));
    ctx->request(&add); // waits for the listing
    ASSERT_TRUE(turn_until(loop, [&] { return !add.results.empty() && ctx->active_count() == 0; }));
    EXPECT_EQ(add.results, std::vector<int32_t>{0});
    EXPECT_EQ(ctx->state(), upnp_ctx::UPNP_ready);
    EXPECT_EQ(ctx->control_path(), "/ctl");
    EXPECT_EQ(gw.count("GET /desc.xml HTTP/1.1\r\nHost: 127.0.0.1:"), 1u);
    EXPECT_EQ(gw.count("#GetGenericPortMappingEntry"), 5u); // four entries and the end
    EXPECT_EQ(gw.count("<NewExternalPort>4000</NewExternalPort><NewProtocol>UDP</NewProtocol></m:DeletePortMapping>"),
              1u);
    EXPECT_EQ(gw.count("<NewExternalPort>4002</NewExternalPort><NewProtocol>TCP</NewProtocol></m:DeletePortMapping>"),
              1u);
    EXPECT_EQ(gw.count("<NewExternalPort>4001</NewExternalPort>"), 0u);
    EXPECT_EQ(gw.count("<NewExternalPort>5000</NewExternalPort><NewProtocol>UDP</NewProtocol></m:Delete"), 0u);
    EXPECT_EQ(gw.count("<NewInternalClient>127.0.0.1</NewInternalClient><NewInternalPort>5000</NewInternalPort>"
                       "<NewEnabled>1</NewEnabled><NewPortMappingDescription>Tarnell [me]  </"),
              1u);
    EXPECT_EQ(gw.count("User-Agent: Tarnell/2 UPnP/1.0\r\n"), gw.seen().size() - 1);
    EXPECT_EQ(ctx->mapped_count(), 1u);

    term_rec t;
    ctx->term(&t, 7);
    EXPECT_TRUE(ctx->terminating);
    // The termination looks at its requests every 100 ms of the loop's clock.
    ASSERT_TRUE(turn_until(loop, [&] {
        ft.ms += 20;
        return !t.done.empty();
    }));
    EXPECT_EQ(t.done, std::vector<int>{7});
    EXPECT_FALSE(ctx->terminating);
    EXPECT_FALSE(ctx->opened());
    EXPECT_EQ(gw.count("<NewExternalPort>5000</NewExternalPort><NewProtocol>UDP</NewProtocol></m:Delete"), 1u);
    EXPECT_EQ(add.results.size(), 1u); // the delete of the termination reports to nobody
}

TEST_F(upnp, a_gateway_named_by_host_is_refused_and_a_second_one_waits_for_the_first_ones_age)
{
    gw.answers = {"HTTP/1.1 200 OK\r\nLOCATION: http://gateway.lan:PORT/desc.xml\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nCache-Control: max-age = 30\r\nLocation: http://127.0.0.1:PORT/desc.xml\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nLocation: http://127.0.0.2:PORT/desc.xml\r\n\r\n"};
    gw.run();
    ASSERT_TRUE(ctx->start(ip4_loopback));
    ASSERT_TRUE(turn_until(loop, [&] { return ctx->state() == upnp_ctx::UPNP_ready; }));
    EXPECT_EQ(ctx->device_ip(), ip4_loopback);
    EXPECT_EQ(gw.count("GET /desc.xml"), 1u);
}

TEST_F(upnp, an_unanswered_search_and_an_endless_description_reset_and_fail_the_waiting_request)
{
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        gateway quiet_or_endless;
        quiet_or_endless.endless = true;
        if (!answer)
            quiet_or_endless.answers.clear();
        quiet_or_endless.run();
        ctx = std::make_unique<upnp_ctx>(loop);
        ctx->ssdp_ip = ip4_loopback;
        ctx->ssdp_port = quiet_or_endless.udp_port;
        req add;
        add.port = 6000;
        ASSERT_TRUE(ctx->start(ip4_loopback));
        ctx->request(&add);
        if (answer)
            ASSERT_TRUE(turn_until(loop, [&] { return quiet_or_endless.count("GET /desc.xml") == 1; }));
        else
            ASSERT_TRUE(turn_until(loop, [&] { return quiet_or_endless.searches == 1; }));
        pass(4000);
        EXPECT_TRUE(add.results.empty());
        pass(3000);
        EXPECT_EQ(add.results, std::vector<int32_t>{-2});
        EXPECT_EQ(ctx->state(), upnp_ctx::UPNP_idle);
        // A new request searches again on the same socket.
        ctx->request(&add);
        EXPECT_EQ(ctx->state(), upnp_ctx::UPNP_search);
        ctx->cancel(&add);
        ctx.reset();
    }
}

TEST_F(upnp, termination_of_a_context_never_started_calls_nobody)
{
    term_rec t;
    ctx->term(&t, 1);
    EXPECT_FALSE(ctx->terminating);
    EXPECT_TRUE(t.done.empty());
}

TEST_F(upnp, only_mappings_named_for_this_engine_are_cleared)
{
    struct kase {
        std::string id;
        std::vector<gateway::entry> table;
        std::vector<uint16_t> deleted;
    } cases[] = {
        {"me",
         {{"Tarnell", 7001, "UDP"}, {"Tarnell [someone]  ", 7002, "UDP"}, {"Tarnell [me]  ", 7003, "TCP"}},
         {7001, 7003}},
        // With no id, a mapping of another engine is not ours.
        {"", {{"Tarnell [x]  ", 7004, "UDP"}, {"Tarnell []  ", 7005, "UDP"}, {"Tarnel", 7006, "UDP"}}, {7005}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        gateway g;
        g.table = c.table;
        g.run();
        ctx = std::make_unique<upnp_ctx>(loop);
        ctx->own_id = c.id;
        ctx->ssdp_ip = ip4_loopback;
        ctx->ssdp_port = g.udp_port;
        ASSERT_TRUE(ctx->start(ip4_loopback));
        ASSERT_TRUE(turn_until(loop, [&] {
            return ctx->state() == upnp_ctx::UPNP_ready && ctx->active_count() == 0 &&
                   g.count("DeletePortMapping>") == c.deleted.size();
        }));
        for (auto& e : c.table) {
            bool want = std::find(c.deleted.begin(), c.deleted.end(), e.port) != c.deleted.end();
            EXPECT_EQ(g.count("<NewExternalPort>" + std::to_string(e.port) + "</NewExternalPort><NewProtocol>" +
                              e.proto + "</NewProtocol></m:DeletePortMapping>"),
                      want ? 1u : 0u)
                << e.desc;
        }
        ctx.reset();
    }
}
