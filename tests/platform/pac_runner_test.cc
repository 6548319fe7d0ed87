/*
 * Runs small proxy scripts through pac_find_proxy and checks the returned text or the error.
 * Lookups made by a script come back to host_twin, which answers from a fixed table, so no test
 * depends on the network. The helper cases go through eval, which wraps one expression in a
 * complete script; the later tests cover failures and the time and memory limits.
 */
#include "platform/pac_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

// The script runner with a host twin whose answers the test chooses: the
// runner's job is the sandbox, the helpers and the limits; real lookups are
// proxy discovery's (tested there).

namespace {

struct host_twin : pac_host_cb {
    // The only name that resolves; nowhere.test in the cases below is missing on purpose.
    std::map<std::string, std::string> names{{"intra.corp", "10.1.2.3"}};
    std::string my_ip = "192.168.7.9";
    int lookups = 0;

    bool on_pac_is_resolvable(const std::string& host) override
    {
        lookups++;
        return names.count(host) > 0;
    }
    int on_pac_resolve(const std::string& host, std::string& addr) override
    {
        lookups++;
        auto it = names.find(host);
        // A result other than 0 means failure and leaves addr alone; in the script dnsResolve then
        // gives null.
        if (it == names.end())
            return 12007;
        addr = it->second;
        return 0;
    }
    int on_pac_my_ip(std::string& addr) override
    {
        addr = my_ip;
        return 0;
    }
    bool on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask) override
    {
        // Enough of the real rule for these cases: compare the /8 or /16.
        size_t n = mask == "255.0.0.0" ? 1 : mask == "255.255.0.0" ? 2 : 4;
        auto prefix = [n](const std::string& a) {
            size_t pos = 0;
            for (size_t i = 0; i < n && pos != std::string::npos; i++)
                pos = a.find('.', pos + 1);
            return a.substr(0, pos);
        };
        return prefix(addr) == prefix(dest);
    }
};

bool run(const std::string& script, std::string& list, std::string& error, host_twin& host,
    pac_limits limits = {}, const std::string& url = "https://www.example.test/", const std::string& h =
        "www.example.test")
{
    return pac_find_proxy(script, url, h, host, limits, list, error);
}

// Evaluates one expression inside FindProxyForURL and returns its text.
std::string eval(const std::string& expr, host_twin& host)
{
    std::string list, error;
    // String() is needed because the runner accepts only text as a result: true becomes "true" and
    // null becomes "null". The expression is pasted in as it is, so it must be valid script.
    std::string script = "function FindProxyForURL(url, host) { return String(" + expr + "); }";
    if (!run(script, list, error, host))
        return "error: " + error;
    return list;
}

TEST(pac_runner, the_script_answers_for_url_and_host)
{
    host_twin host;
    std::string list, error;
    ASSERT_TRUE(run("function FindProxyForURL(url, host) { return 'PROXY p:1; ' + url + ' ' + host; }", list,
        error, host));
    EXPECT_EQ(list, "PROXY p:1; https://www.example.test/ www.example.test");
}

TEST(pac_runner, helpers_and_host_functions)
{
    struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"isPlainHostName('www')", "true"},
        {"isPlainHostName('www.corp')", "false"},
        {"dnsDomainIs('www.corp.test', '.corp.test')", "true"},
        {"dnsDomainIs('www.other.test', '.corp.test')", "false"},
        {"localHostOrDomainIs('www', 'www.corp.test')", "true"},
        {"localHostOrDomainIs('www.corp.test', 'www.corp.test')", "true"},
        {"localHostOrDomainIs('web', 'www.corp.test')", "false"},
        {"dnsDomainLevels('a.b.c')", "2"},
        {"shExpMatch('http://x.corp/a.html', '*.corp/*')", "true"},
        {"shExpMatch('x.corp', 'x?corp')", "true"},
        {"shExpMatch('xacorp', 'x.corp')", "false"},
        {"shExpMatch('a+b', 'a+b')", "true"},
        {"isResolvable('intra.corp')", "true"},
        {"isResolvable('nowhere.test')", "false"},
        {"dnsResolve('intra.corp')", "10.1.2.3"},
        {"dnsResolve('nowhere.test')", "null"},
        {"myIpAddress()", "192.168.7.9"},
        {"isInNet('10.9.9.9', '10.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('intra.corp', '10.1.0.0', '255.255.0.0')", "true"},
        {"isInNet('nowhere.test', '10.0.0.0', '255.0.0.0')", "false"},
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('XYZ')", "false"},
        {"dateRange('JAN', 'DEC')", "true"},
        {"dateRange(1, 31)", "true"},
        {"dateRange(1990, 1991)", "false"},
        {"timeRange(0, 24)", "true"},
        {"timeRange(0, 0, 0, 23, 59, 59)", "true"},
        // The engine's internals and the host object are out of reach.
        {"typeof Duktape", "undefined"},
        {"typeof h", "undefined"},
    };
    host_twin host;
    for (auto& c : cases)
        EXPECT_EQ(eval(c.expr, host), c.want) << c.expr;
}

TEST(pac_runner, failures_name_their_reason)
{
    struct {
        const char* script;
        const char* error_has;
    } cases[] = {
        {"function FindProxyForURL(url, host) { return 'x'", "SyntaxError"},
        {"var x = 1;", "no FindProxyForURL"},
        {"function FindProxyForURL(url, host) { throw new Error('boom'); }", "boom"},
        {"function FindProxyForURL(url, host) { return 42; }", "returned no text"},
        {"function FindProxyForURL(url, host) { return undefinedThing(); }", "ReferenceError"},
    };
    host_twin host;
    for (auto& c : cases) {
        // The preset value shows that a failed run does not touch the caller's list.
        std::string list = "unchanged", error;
        EXPECT_FALSE(run(c.script, list, error, host)) << c.script;
        EXPECT_NE(error.find(c.error_has), std::string::npos) << c.script << " gave " << error;
        EXPECT_EQ(list, "unchanged");
    }
}

TEST(pac_runner, a_looping_script_is_stopped_at_the_time_limit_even_when_it_catches)
{
    host_twin host;
    std::string list, error;
    pac_limits limits;
    limits.time_ms = 200;
    auto start = std::chrono::steady_clock::now();
    // The inner loop is broken by an error that the script catches, and the outer loop then starts
    // it again. The limit must therefore keep firing after it was caught once, or the run would
    // never end.
    EXPECT_FALSE(run("function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } catch (e) {} } }", list,
        error, host, limits));
    EXPECT_EQ(error, "time limit reached");
    // Far above the 200 ms limit, to allow for a slow machine while still catching a stop that
    // comes much too late.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(pac_runner, a_script_that_grows_without_end_hits_the_memory_limit)
{
    host_twin host;
    std::string list, error;
    pac_limits limits;
    // This is 4194304. The array keeps every string reachable, so garbage collection cannot free
    // any and the script has to run into the limit.
    limits.memory = 4u << 20;
    EXPECT_FALSE(run("function FindProxyForURL(u, h) { var a = []; for (;;) a.push('x' + a.length); }", list,
        error, host, limits));
    EXPECT_EQ(error, "memory limit reached");
}

} // namespace
