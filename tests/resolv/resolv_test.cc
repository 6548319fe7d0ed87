#include "resolv/resolv.h"

#include "common/text_forms.h"
#include "events/evl.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Lookups run against names the test controls: "localhost" from the host's
// own hosts file, and everything else inside a network namespace whose only
// name server is a dnsmasq the test starts. No query leaves the machine.

namespace {

struct answer {
    int kind;
    int32_t code;
    std::vector<uint32_t> addrs;
    std::string name; // "(null)" for a null pointer
    std::string text;
};

// Records every answer; `then` runs inside the callback.
struct requester : resolve_cb {
    std::vector<answer> got;
    std::function<void(const answer&)> then;

    void note(answer a)
    {
        got.push_back(a);
        if (then)
            then(got.back());
    }
    void on_resolve_addrs(int32_t code, const uint32_t* addrs, uint32_t count) override
    {
        EXPECT_EQ(addrs == nullptr, count == 0);
        note({RESOLV_addrs, code, std::vector<uint32_t>(addrs, addrs + count), "", ""});
    }
    void on_resolve_addr(int32_t code, uint32_t addr, const char* name) override
    {
        note({RESOLV_addr, code, addr ? std::vector<uint32_t>{addr} : std::vector<uint32_t>{},
            name ? name : "(null)", ""});
    }
    void on_resolve_txt(int32_t code, const char* text) override
    {
        note({RESOLV_txt, code, {}, "", text ? text : "(null)"});
    }
};

bool turn_until(evl& loop, const std::function<bool()>& done, int ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop.run_once(20);
    }
    return true;
}

bool all_done()
{
    return resolv_outstanding() == 0;
}

// A loop of the test's own: the answers come on the requester's loop.
class resolv : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loop.init()); }

    evl loop;
};

TEST_F(resolv, seventeenth_lookup_and_one_from_a_callback_are_refused_at_once)
{
    requester r, late;
    for (int i = 0; i < resolv_max_outstanding; i++)
        resolv_start(loop, RESOLV_addr, "localhost", &r);
    EXPECT_EQ(resolv_outstanding(), 16);

    requester extra;
    resolv_start(loop, RESOLV_txt, "localhost", &extra);
    ASSERT_EQ(extra.got.size(), 1u) << "answered before resolv_start returned";
    EXPECT_EQ(extra.got[0].code, -1);
    EXPECT_EQ(extra.got[0].text, "(null)");

    // A request still counts while its own callback runs.
    r.then = [&](const answer&) {
        if (r.got.size() == 1) {
            resolv_start(loop, RESOLV_addrs, "localhost", &late);
            ASSERT_EQ(late.got.size(), 1u);
        }
    };
    ASSERT_TRUE(turn_until(loop, all_done));
    ASSERT_EQ(r.got.size(), 16u);
    for (const answer& a : r.got) {
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(a.name, "localhost");
        EXPECT_EQ(a.addrs, std::vector<uint32_t>{0x7f000001});
    }
    EXPECT_EQ(late.got[0].code, -1);
    EXPECT_TRUE(late.got[0].addrs.empty());
    EXPECT_EQ(resolv_req_gauge.current.load(), 0);
}

// Two loops share the one limit, and each hears only its own answers: a
// lookup whose loop does not turn keeps its place until it does.
TEST_F(resolv, two_loops_share_the_limit_and_each_hears_its_own)
{
    evl other;
    ASSERT_TRUE(other.init());
    requester here, there, refused;
    for (int i = 0; i < resolv_max_outstanding / 2; i++) {
        resolv_start(loop, RESOLV_addr, "localhost", &here);
        resolv_start(other, RESOLV_addr, "localhost", &there);
    }
    resolv_start(other, RESOLV_addrs, "localhost", &refused);
    ASSERT_EQ(refused.got.size(), 1u);
    EXPECT_EQ(refused.got[0].code, -1);

    ASSERT_TRUE(turn_until(other, [&] { return there.got.size() == resolv_max_outstanding / 2; }));
    EXPECT_TRUE(here.got.empty()) << "answered on a loop that did not turn";
    EXPECT_EQ(resolv_outstanding(), resolv_max_outstanding / 2);
    ASSERT_TRUE(turn_until(loop, all_done));
    ASSERT_EQ(here.got.size(), size_t(resolv_max_outstanding / 2));
    for (const answer& a : here.got)
        EXPECT_EQ(a.addrs, std::vector<uint32_t>{0x7f000001});
    EXPECT_EQ(resolv_req_gauge.current.load(), 0);
}

TEST_F(resolv, a_cancelled_requester_hears_only_its_new_lookup)
{
    requester r;
    resolv_start(loop, RESOLV_addrs, "localhost", &r);
    resolv_cancel(&r);
    resolv_start(loop, RESOLV_addr, "localhost", &r);
    ASSERT_TRUE(turn_until(loop, all_done));
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].kind, RESOLV_addr);
    EXPECT_EQ(r.got[0].code, 0);
    EXPECT_EQ(resolv_req_gauge.current.load(), 0);
}

// The namespace part: the outer test builds the namespace and its name
// server, then runs this program inside it with only the inner tests.

const char* inner_flag = "TARNELL_RESOLV_IN_NETNS";

std::string self_exe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST_F(resolv, lookups_against_a_name_server_in_a_namespace)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    netns ns("resolv");
    ASSERT_TRUE(ns.ok());
    // One try of one second: a lookup that gets no answer ends soon.
    ASSERT_TRUE(ns.set_resolv_conf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    child_process dns(ns.exec({"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
        "--no-hosts", "--user=root", "--pid-file=", "--listen-address=127.0.0.1", "--bind-interfaces",
        "--log-facility=-", "--local=/tarnell.test/",
        // Queries for slow.tarnell.test go to a server that never answers.
        "--server=/slow.tarnell.test/127.0.0.2", "--txt-record=list.tarnell.test,a,b",
        "--txt-record=one.tarnell.test,solo", "--host-record=three.tarnell.test,127.0.0.11",
        "--host-record=three.tarnell.test,127.0.0.12", "--host-record=three.tarnell.test,127.0.0.13",
        "--host-record=zero.tarnell.test,0.0.0.0", "--host-record=zero.tarnell.test,127.0.0.21"}));
    ASSERT_TRUE(dns.wait_for("started")) << dns.output();
    std::string exe = self_exe();
    int status = ns.run({"/usr/bin/env", std::string(inner_flag) + "=1", exe, "--gtest_filter=resolv_inner.*"});
    EXPECT_EQ(status, 0) << dns.output();
}

class resolv_inner : public testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv(inner_flag))
            GTEST_SKIP() << "runs inside the namespace of resolv.lookups_against_a_name_server_in_a_namespace";
        ASSERT_TRUE(loop.init());
    }

    evl loop;
};

TEST_F(resolv_inner, addresses_and_text_records)
{
    requester three, first, zero, list, one, nx_addr, nx_txt, no_txt;
    resolv_start(loop, RESOLV_addrs, "three.tarnell.test", &three);
    resolv_start(loop, RESOLV_addr, "three.tarnell.test", &first);
    resolv_start(loop, RESOLV_addrs, "zero.tarnell.test", &zero);
    resolv_start(loop, RESOLV_txt, "list.tarnell.test", &list);
    resolv_start(loop, RESOLV_txt, "one.tarnell.test", &one);
    resolv_start(loop, RESOLV_addrs, "missing.tarnell.test", &nx_addr);
    resolv_start(loop, RESOLV_txt, "missing.tarnell.test", &nx_txt);
    resolv_start(loop, RESOLV_txt, "three.tarnell.test", &no_txt);
    ASSERT_TRUE(turn_until(loop, all_done));

    ASSERT_EQ(three.got.size(), 1u);
    EXPECT_EQ(three.got[0].code, 0);
    std::vector<uint32_t> sorted = three.got[0].addrs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint32_t>{0x7f00000b, 0x7f00000c, 0x7f00000d}));

    // One of them (dnsmasq rotates the order between answers), with the
    // name as asked.
    ASSERT_EQ(first.got.size(), 1u);
    EXPECT_EQ(first.got[0].code, 0);
    ASSERT_EQ(first.got[0].addrs.size(), 1u);
    EXPECT_TRUE(std::count(sorted.begin(), sorted.end(), first.got[0].addrs[0]));
    EXPECT_EQ(first.got[0].name, "three.tarnell.test");

    EXPECT_EQ(zero.got[0].addrs, std::vector<uint32_t>{0x7f000015}) << "0.0.0.0 is skipped";

    EXPECT_EQ(list.got[0].code, 0);
    EXPECT_EQ(list.got[0].text, "a\nb");
    EXPECT_EQ(one.got[0].text, "solo");

    EXPECT_EQ(nx_addr.got[0].code, EAI_NONAME);
    EXPECT_TRUE(nx_addr.got[0].addrs.empty());
    EXPECT_EQ(nx_txt.got[0].code, HOST_NOT_FOUND);
    EXPECT_EQ(nx_txt.got[0].text, "");
    // A name without TXT records: no failure, no text.
    EXPECT_EQ(no_txt.got[0].code, 0);
    EXPECT_EQ(no_txt.got[0].text, "");
    EXPECT_EQ(resolv_req_gauge.current.load(), 0);
}

TEST_F(resolv_inner, a_slow_lookup_is_answered_at_the_time_limit_and_keeps_its_place)
{
    log_capture logs;
    resolv_set_time_limit(200);
    requester r;
    auto start = std::chrono::steady_clock::now();
    resolv_start(loop, RESOLV_addrs, "host.slow.tarnell.test", &r);
    ASSERT_TRUE(turn_until(loop, [&] { return !r.got.empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(r.got[0].code, EAI_AGAIN);
    EXPECT_TRUE(logs.contains("resolv: host.slow.tarnell.test timed out\n"));
    // The thread is still in the system call and counts against the limit.
    EXPECT_EQ(resolv_outstanding(), 1);
    ASSERT_TRUE(turn_until(loop, all_done));
    EXPECT_EQ(r.got.size(), 1u) << "the late result is dropped";
    resolv_set_time_limit(20000);
}

} // namespace
