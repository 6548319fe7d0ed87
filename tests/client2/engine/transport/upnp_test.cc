/*
 * Runs a upnp_ctx on a test loop with a hand-moved clock against scripted gateways on loopback. A
 * test fills a gateway's answers and mapping table before run(), then starts the context, which
 * searches for the gateway, fetches its description, lists the mappings and deletes its own old
 * ones before it adds what was requested. Results come back through small recorders, while the
 * gateway keeps the requests it saw, so a test can check both ends. A context is destroyed before
 * the gateway, the loop and the requests it works with.
 */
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
#include "scripted_gateway.h"

namespace {

using scripted::gateway;

// Keeps every code in order, so a comparison with a one-element vector also proves that the
// request was answered just once.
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
        // The search goes to the scripted gateway's UDP port instead of the SSDP multicast group,
        // so no real router is asked.
        ctx->ssdp_port = gw.udp_port;
    }
    void TearDown() override
    {
        // The context goes first and the loop gets one turn without waiting; only then are the
        // live pipes counted.
        ctx.reset();
        loop.run_once(0);
        expect_no_live_pipes();
    }
    // Steps the fake clock past `ms` and turns until the main timer ran.
    void pass(uint32_t ms)
    {
        ft.ms += ms;
        // The seconds move one further than the whole seconds in ms: pass(4000) adds 5, pass(3000)
        // adds 4, and a pass below 1000 still adds 1.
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
    // The add's answer alone is not enough: the counts below also need the deletes of the old
    // mappings to be finished.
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
    // No action is named here, so neither a delete nor an add may have touched the other program's
    // port.
    EXPECT_EQ(gw.count("<NewExternalPort>4001</NewExternalPort>"), 0u);
    // In a delete the closing tag follows the protocol directly, while the add of 5000 goes on
    // with the internal client, so the add is not counted here.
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
        // Five turns of 20 ms make up one such period; without this step the fake clock would
        // stand still.
        ft.ms += 20;
        return !t.done.empty();
    }));
    EXPECT_EQ(t.done, std::vector<int>{7});
    EXPECT_FALSE(ctx->terminating);
    EXPECT_FALSE(ctx->opened());
    // The same text was counted 0 times before term(), so this delete belongs to the termination.
    EXPECT_EQ(gw.count("<NewExternalPort>5000</NewExternalPort><NewProtocol>UDP</NewProtocol></m:Delete"), 1u);
    EXPECT_EQ(add.results.size(), 1u); // the delete of the termination reports to nobody
}

TEST_F(upnp, a_gateway_named_by_host_is_refused_and_a_second_one_waits_for_the_first_ones_age)
{
    // The first answer names a host instead of an address, the second is usable and has an age of
    // 30, and the third offers another address while the second still holds. The device therefore
    // stays 127.0.0.1.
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
    // The first pass gets no answer to its search; the second gets one, but the description never
    // ends.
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
        // The clock may move only once the stage that is to time out has been reached.
        if (answer)
            ASSERT_TRUE(turn_until(loop, [&] { return quiet_or_endless.count("GET /desc.xml") == 1; }));
        else
            ASSERT_TRUE(turn_until(loop, [&] { return quiet_or_endless.searches == 1; }));
        // The request still waits after 4000 ms and has failed with -2 after 7000 ms in total.
        pass(4000);
        EXPECT_TRUE(add.results.empty());
        pass(3000);
        EXPECT_EQ(add.results, std::vector<int32_t>{-2});
        EXPECT_EQ(ctx->state(), upnp_ctx::UPNP_idle);
        // A new request searches again on the same socket.
        ctx->request(&add);
        EXPECT_EQ(ctx->state(), upnp_ctx::UPNP_search);
        // The request and the gateway are locals of this pass, so the request is withdrawn and the
        // context destroyed before they go.
        ctx->cancel(&add);
        ctx.reset();
    }
}

// No on_upnp_done comes for such a context, so a caller must look at terminating before it waits
// for one.
TEST_F(upnp, termination_of_a_context_never_started_calls_nobody)
{
    term_rec t;
    ctx->term(&t, 1);
    EXPECT_FALSE(ctx->terminating);
    EXPECT_TRUE(t.done.empty());
}

TEST_F(upnp, only_mappings_named_for_this_engine_are_cleared)
{
    // The ports in deleted are those of the table that must go. For the id "me" a bare name (7001)
    // counts as ours and so does a TCP mapping (7003), but one with another id in brackets (7002)
    // does not.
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
        // The delete count is part of the wait, so a missing delete already fails here; the loop
        // below then checks which port and protocol each delete named.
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
