/*
 * Checks how a proxy is found, first the text rules one by one and then whole discoveries on an
 * event loop. The rule tests hand strings to the readers of Firefox profiles, environment
 * variables, no_proxy lists, detection names and script answers. For the rest, the fixture's
 * discover starts a job for a host, turns the loop and returns the answer as host and port, where
 * (null) and 0 mean a direct connection. The sources are a temporary home, the environment and a
 * local web server, and log lines show which one decided. The time limit and the lease folder
 * outlast a test, so whoever changes them puts them back.
 */
#include "client2/shared/proxy_info.h"

#include "client2/shared/proxy_autoconf.h"
#include "client2/shared/proxy_firefox.h"
#include "client2/shared/proxy_system.h"
#include "client2/shared/wpad_detect.h"
#include "events/evl.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web_peers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ports are plain ints so that a case can write one that does not fit 16 bits, such as 70000.
std::string prefs(int type, const std::string& ssl, int ssl_port, const std::string& http, int http_port)
{
    return "// Mozilla User Preferences\n"
           "user_pref(\"browser.startup.homepage\", \"about:blank\");\n"
           "user_pref(\"network.proxy.http\", \"" + http + "\");\n"
           "user_pref(\"network.proxy.http_port\", " + std::to_string(http_port) + ");\n"
           "user_pref(\"network.proxy.ssl\", \"" + ssl + "\");\n"
           "user_pref(\"network.proxy.ssl_port\", " + std::to_string(ssl_port) + ");\n"
           "user_pref(\"network.proxy.type\", " + std::to_string(type) + ");\n";
}

// A whole HTTP answer for scripted_http_server.
std::string http_reply(const std::string& status, const std::string& headers, const std::string& body)
{
    // The extra headers are either empty or whole lines that each end in a line break, because
    // Content-Length follows them directly.
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
}

// A HOME with a Firefox folder whose first profile holds `prefs_js`.
void write_profile(const temp_dir& home, const std::string& prefs_js, bool relative = true)
{
    std::string ff = home.file(".mozilla/firefox");
    // A relative path is resolved against the Firefox folder. The absolute one lies outside it, so
    // a reader that joins the two regardless finds no file.
    std::string profile = relative ? "abcd.default" : home.file("elsewhere");
    std::filesystem::create_directories(ff);
    std::filesystem::create_directories(relative ? ff + "/" + profile : profile);
    // The first section also has a Default key but is no profile, so the reader has to pass over
    // it to reach Profile0.
    temp_dir::write(ff + "/profiles.ini",
        "[Install4F96D1932A9F858E]\r\nDefault=abcd.default\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=" +
            std::string(relative ? "1" : "0") + "\r\nPath=" + profile + "\r\n");
    temp_dir::write((relative ? ff + "/" + profile : profile) + "/prefs.js", prefs_js);
}

TEST(proxy_firefox, profile_rules)
{
    // Port 0 marks a row where nothing may be found. The ssl proxy is preferred, but one with port
    // 0 or 70000 gives way to the http proxy. A type other than 1, or none at all, makes the hosts
    // count for nothing.
    struct {
        const char* name;
        std::string prefs_js;
        const char* host;
        int port;
    } cases[] = {
        {"ssl proxy first", prefs(1, "sp", 3128, "hp", 8080), "sp", 3128},
        {"ssl port 0 gives the http proxy", prefs(1, "sp", 0, "hp", 8080), "hp", 8080},
        {"ssl port out of range", prefs(1, "sp", 70000, "hp", 8080), "hp", 8080},
        {"no usable proxy", prefs(1, "", 3128, "hp", 0), "", 0},
        {"type 0", prefs(0, "sp", 3128, "hp", 8080), "", 0},
        {"type 4", prefs(4, "sp", 3128, "hp", 8080), "", 0},
        {"no type", "user_pref(\"network.proxy.ssl\", \"sp\");\nuser_pref(\"network.proxy.ssl_port\", 3128);\n", "",
            0},
    };
    for (auto& c : cases) {
        std::string host = "unchanged";
        uint16_t port = 1;
        bool found = ff_prefs_proxy(c.prefs_js, host, port);
        EXPECT_EQ(found, c.port != 0) << c.name;
        // After a failure the content of host and port is left open, so it is compared on success
        // alone.
        if (found) {
            EXPECT_EQ(host, c.host) << c.name;
            EXPECT_EQ(port, c.port) << c.name;
        }
    }

    std::string path;
    bool relative = false;
    // Section and key names are read in any case. The Path before the profile section is ignored,
    // and of the two inside it the first wins, giving p/q.
    EXPECT_TRUE(ff_profile_path("[General]\nPath=wrong\n[profile1]\nisrelative=1\npath=p/q\nPath=later\n", path,
        relative));
    EXPECT_EQ(path, "p/q");
    EXPECT_TRUE(relative);
    // A path outside a profile section is not enough.
    EXPECT_FALSE(ff_profile_path("[General]\nPath=x\n", path, relative));

    // Files: a relative and an absolute profile path.
    for (bool rel : {true, false}) {
        temp_dir home;
        write_profile(home, prefs(1, "sp", 3128, "hp", 8080), rel);
        std::string host;
        uint16_t port = 0;
        EXPECT_TRUE(ff_proxy_find(home.file(".mozilla/firefox"), host, port));
        EXPECT_EQ(host + ":" + std::to_string(port), "sp:3128");
    }
}

TEST(proxy_system, texts_and_addresses)
{
    // A list prefers its https entry and falls back to http; an entry for ftp alone gives nothing.
    // A host is required and the port must lie in 1 to 65535, while a slash after it is accepted.
    struct {
        const char* text;
        const char* want; // "" for nothing
    } cases[] = {
        {"proxy1:8080", "proxy1:8080"},
        {"http=p1:80;https=p2:443;ftp=p3:21", "p2:443"},
        {"http=p1:80;ftp=p3:21", "p1:80"},
        {"ftp=p3:21", ""},
        {":8080", ""},
        {"p", ""},
        {"p:0", ""},
        {"p:70000", ""},
        {"p:-1", ""},
        {"p:3128/", "p:3128"},
    };
    for (auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        bool ok = proxy_text_parse(c.text, host, port);
        // A failed parse is turned into an empty text, so a single column can hold both kinds of
        // expectation.
        EXPECT_EQ(ok ? host + ":" + std::to_string(port) : "", c.want) << c.text;
    }

    env_guard env;
    temp_dir home;
    // Clears the way first, so that proxy variables of the machine running the test cannot answer
    // for a row.
    env.isolate(home.path());
    struct {
        std::vector<std::pair<const char*, const char*>> vars;
        int mode;
        const char* text;
    } envs[] = {
        {{}, SYS_PROXY_direct, ""},
        {{{"https_proxy", "http://p2:443"}}, SYS_PROXY_manual, "p2:443"},
        {{{"HTTP_PROXY", "http://user:secret@p1:80/"}}, SYS_PROXY_manual, "p1:80"},
        {{{"http_proxy", "p1:80"}, {"HTTPS_PROXY", "p2:443"}}, SYS_PROXY_manual, "http=p1:80;https=p2:443"},
        {{{"auto_proxy", "http://pac.test/proxy.pac"}}, SYS_PROXY_script, "http://pac.test/proxy.pac"},
        {{{"AUTO_PROXY", "WPAD:"}}, SYS_PROXY_detect, ""},
        {{{"auto_proxy", "wpad://"}}, SYS_PROXY_detect, ""},
    };
    for (auto& e : envs) {
        // Ends with each round and takes the row's variables with it, so that the next row starts
        // from the isolated environment.
        env_guard local;
        for (auto& [n, v] : e.vars)
            local.set(n, v);
        int mode = 0;
        std::string text;
        sys_proxy_read(mode, text);
        EXPECT_EQ(mode, e.mode) << e.text;
        EXPECT_EQ(text, e.text);
    }
    // The second @ belongs to the path and has to stay; the credentials end before the host.
    EXPECT_EQ(url_without_credentials("http://u:pw@pac.test/a@b"), "http://pac.test/a@b");
}

TEST(proxy_system, no_proxy_lists)
{
    struct {
        const char* list;
        const char* host;
        bool direct;
    } cases[] = {
        {"*", "anything.example", true},
        {"*.example.com", "www.example.com", false}, // "*" only works alone
        {"example.com", "example.com", true},
        {"example.com", "www.EXAMPLE.com", true},
        {"example.com", "notexample.com", false},
        {"example.com", "example.com.org", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"example.com.", "www.example.com.", true},
        {"other, example.com", "example.com", true},
        {"other example.com\tthird", "third", true},
        {",,,", "example.com", false},
        {"", "example.com", false},
        {"example.com:443", "example.com", false}, // an entry with a port names no host
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.168.1.0/23", "192.168.0.9", true},
        {"192.168.1.0/24", "192.168.0.9", false},
        {"10.0.0.0/8", "ten.example", false},
        {"10.0.0.1/99", "10.0.0.1", true},
        {"10.0.0.1/99", "10.0.0.2", false},
        {"::1", "[::1]", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"::1", "10.0.0.1", false},
        {"localhost", "127.0.0.1", false}, // names are not resolved
    };
    for (auto& c : cases)
        EXPECT_EQ(no_proxy_match(c.list, c.host), c.direct) << "[" << c.list << "] " << c.host;
}

TEST(wpad_detect, dns_names_stop_at_the_registrable_domain)
{
    using names = std::vector<std::string>;
    // Names run from the most specific to the registrable domain and go no further: co.uk is a
    // public suffix, so the first row stops at wpad.example.co.uk. Capitals and a final dot are
    // removed. A bare suffix, an empty text or an empty label gives no name to ask for.
    struct {
        const char* domain;
        names want;
    } cases[] = {
        {"a.b.corp.example.co.uk",
            {"wpad.a.b.corp.example.co.uk", "wpad.b.corp.example.co.uk", "wpad.corp.example.co.uk",
                "wpad.example.co.uk"}},
        {"Corp.Example.COM.", {"wpad.corp.example.com", "wpad.example.com"}},
        {"example.com", {"wpad.example.com"}},
        {"a.corp.tarnell.test", {"wpad.a.corp.tarnell.test", "wpad.corp.tarnell.test", "wpad.tarnell.test"}},
        {"x.someone.github.io", {"wpad.x.someone.github.io", "wpad.someone.github.io"}}, // a private suffix
        {"co.uk", {}},
        {"com", {}},
        {"lan", {}}, // a top-level name that no list knows is still one
        {"github.io", {}},
        {"", {}},
        {"a..example.com", {}},
    };
    // Comparing vectors checks the order too, which is the order of preference.
    for (auto& c : cases)
        EXPECT_EQ(wpad_dns_names(c.domain), c.want) << c.domain;
}

TEST(proxy_autoconf, proxy_lists)
{
    // The first PROXY entry wins even behind a DIRECT. DIRECT alone is a success with an empty
    // proxy, which differs from a list with nothing usable in it: that one fails and leaves the
    // output as it was.
    struct {
        const char* list;
        bool ok;
        const char* proxy;
    } cases[] = {
        {"DIRECT; PROXY cache:3128", true, "cache:3128"},
        {"PROXY a:1;PROXY b:2", true, "a:1"},
        {"proxy a:1 ; DIRECT", true, "a:1"},
        {"DIRECT", true, ""},
        {"SOCKS s:1080", false, "unchanged"},
        {"", false, "unchanged"},
    };
    for (auto& c : cases) {
        std::string proxy = "unchanged";
        EXPECT_EQ(pac_list_pick(c.list, proxy), c.ok) << c.list;
        EXPECT_EQ(proxy, c.proxy) << c.list;
    }
}

// The jobs, on the test's own loop.

struct asker : proxy_addr_cb {
    std::vector<std::pair<std::string, int32_t>> got;
    // A null host means that no proxy was found. It is stored as the text "(null)", because a
    // std::string must not be built from a null pointer.
    void on_proxy_addr(const char* host, int32_t port) override { got.emplace_back(host ? host : "(null)", port); }
};

class proxy_info : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        env.isolate(home.path());
        // A temporary folder of the test's own, so that it can be searched for files left behind
        // by a discovery.
        env.set("TMPDIR", tmp.path());
    }
    // The 20 seconds are far above the short time limits that some tests set, so those limits run
    // out first.
    bool turn_until(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.run_once(20);
        }
        return true;
    }
    // Returns the answer for one host. The asker lives on this stack frame, which is why the
    // answer has to arrive, and the loop has to be turned, before the function returns.
    std::pair<std::string, int32_t> discover(const char* target)
    {
        asker a;
        proxy_info_job_start(loop, &a, target);
        // A caller may still be setting itself up when it starts a job, so the callback must not
        // come from within the start.
        EXPECT_TRUE(a.got.empty()) << "the answer comes from the loop";
        EXPECT_TRUE(turn_until([&] { return !a.got.empty(); }));
        EXPECT_EQ(a.got.size(), 1u);
        // After a timeout there is no element to return. The port -1 matches no expected answer,
        // so the caller's comparison fails as well.
        return a.got.empty() ? std::make_pair(std::string(), -1) : a.got[0];
    }

    // Declared before the folders and the environment, so it is destroyed after them.
    evl loop;
    temp_dir home;
    temp_dir tmp;
    env_guard env;
};

using answer = std::pair<std::string, int32_t>;

TEST_F(proxy_info, the_profile_comes_before_the_system)
{
    log_capture logs;
    write_profile(home, prefs(1, "sp", 3128, "hp", 8080));
    // Both sources name a proxy, and different ones, so the answer tells which was asked first.
    env.set("https_proxy", "http://p2:443");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("sp", 3128));
    EXPECT_TRUE(logs.contains("pxy: (ff) via sp:3128\n"));
    EXPECT_EQ(proxy_info_job_gauge.current.load(), 0);
}

TEST_F(proxy_info, without_a_manual_profile_the_environment_answers)
{
    log_capture logs;
    // Type 0 switches the profile's proxies off although their hosts and ports are filled in, so
    // the search has to go on.
    write_profile(home, prefs(0, "sp", 3128, "hp", 8080));
    env.set("https_proxy", "http://p2:443");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("p2", 443));
    EXPECT_TRUE(logs.contains("pxy: IE settings - 2, [p2:443]\n"));
    EXPECT_TRUE(logs.contains("pxy: (ie) via p2:443\n"));

    // With the variable gone neither source has a proxy, and the answer is a direct connection.
    env.unset("https_proxy");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("(null)", 0));
}

TEST_F(proxy_info, a_configuration_script_is_fetched_and_run_for_the_target)
{
    temp_dir site;
    temp_dir::write(site.file("proxy.pac"),
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, '.tarnell.test') && url == 'https://' + host)\n"
        "    return 'DIRECT; PROXY cache:3128';\n"
        "  return 'DIRECT';\n}\n");
    python_http_server web(site.path());
    ASSERT_TRUE(web.ok());
    log_capture logs;
    env.set("auto_proxy", "http://127.0.0.1:" + std::to_string(web.port) + "/proxy.pac");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("cache", 3128));
    EXPECT_TRUE(logs.contains("pxy: auto-configuring proxy settings for https://srv.tarnell.test ..\n"));
    EXPECT_TRUE(logs.contains("InternetGetProxyInfo returned proxy list: DIRECT; PROXY cache:3128\n"));
    EXPECT_TRUE(logs.contains("pxy: (via cache:3128)\n"));

    // Drops the lines of the first discovery, so that the checks below can be met by the second
    // one alone.
    logs.clear();
    // The script runs and answers DIRECT. This is a success, unlike the failed download further
    // down, though both give the same answer.
    EXPECT_EQ(discover("other.example"), answer("(null)", 0));
    EXPECT_TRUE(logs.contains("pxy: (direct)\n"));

    // A script location that serves nothing: the configuration fails.
    logs.clear();
    env.set("auto_proxy", "http://127.0.0.1:" + std::to_string(web.port) + "/missing.pac");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("(null)", 0));
    // The status 404 in hexadecimal: 1 * 256 + 9 * 16 + 4.
    EXPECT_TRUE(logs.contains("URLDownloadToFile failed: 0x00000194\n"));
    EXPECT_TRUE(logs.contains("pxy: auto-configuration failed\n"));
    // The temporary copies of the script are gone.
    for (auto& f : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_NE(f.path().filename().string().rfind("trl", 0), 0u) << f.path();
}

TEST_F(proxy_info, no_proxy_exempts_hosts_from_the_environments_proxy)
{
    log_capture logs;
    env.set("https_proxy", "http://p2:443");
    // The entry with a leading dot covers srv.tarnell.test, while srv.other.test matches neither
    // entry and keeps the proxy.
    env.set("NO_PROXY", "localhost, .tarnell.test");
    EXPECT_EQ(discover("srv.tarnell.test"), answer("(null)", 0));
    EXPECT_TRUE(logs.contains("pxy: srv.tarnell.test is in no_proxy, direct\n"));
    EXPECT_EQ(discover("srv.other.test"), answer("p2", 443));
    // The lower-case name comes first, as with the proxy variables.
    env.set("no_proxy", "other.test");
    EXPECT_EQ(discover("srv.other.test"), answer("(null)", 0));
    // The two variables are not merged: once no_proxy is set, the entries of NO_PROXY no longer
    // count and this host goes through the proxy again.
    EXPECT_EQ(discover("srv.tarnell.test"), answer("p2", 443));
    // A browser's own manual setting is not the environment's business.
    write_profile(home, prefs(1, "sp", 3128, "hp", 8080));
    // The same host was exempt a moment ago. The profile is looked at before the environment, so
    // its proxy is used.
    EXPECT_EQ(discover("srv.other.test"), answer("sp", 3128));
}

// Detection with the location from a networkd lease file, which comes
// first; the machine's real bus and leases are out of reach.
class proxy_detect : public proxy_info {
protected:
    // The base comes first because it isolates the environment; the variables set here have to be
    // added after that.
    void SetUp() override
    {
        proxy_info::SetUp();
        // Names a socket that does not exist, so a question to the system bus fails instead of
        // reaching the machine's services.
        env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + tmp.file("no-bus"));
        env.set("auto_proxy", "wpad:");
        wpad_set_lease_folder(leases.path());
    }
    // The folder is a setting of the whole process and would otherwise point to a deleted
    // directory in later tests.
    void TearDown() override { wpad_set_lease_folder("/run/systemd/netif/leases"); }
    // Writes a lease that gives the location as option 252, two hex digits to a byte, so "ht"
    // becomes 6874. A second call replaces the first lease.
    void lease_names(const std::string& url)
    {
        std::string hex;
        // Unsigned, because a negative char would be widened to eight digits and not fit the three
        // bytes of b.
        for (unsigned char c : url) {
            char b[3];
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        temp_dir::write(leases.file("2"), "ADDRESS=10.1.0.5\nOPTION_252=" + hex + "\n");
    }
    temp_dir leases;
};

TEST_F(proxy_detect, the_dhcp_location_is_fetched_and_run)
{
    scripted_http_server web(http_reply("200 OK", "Content-Type: application/x-ns-proxy-autoconfig\r\n",
        "function FindProxyForURL(url, host) { return 'PROXY office:8080'; }\n"));
    ASSERT_NE(web.port, 0);
    lease_names("http://127.0.0.1:" + std::to_string(web.port) + "/office-7.pac");
    log_capture logs;
    EXPECT_EQ(discover("srv.tarnell.test"), answer("office", 8080));
    // The path comes from the lease, so a location guessed by detection would show here as a
    // different request.
    EXPECT_EQ(web.last_request().rfind("GET /office-7.pac ", 0), 0u) << web.last_request();
    EXPECT_TRUE(logs.contains("pxy: IE settings - 3, []\n"));
    EXPECT_TRUE(logs.contains("pxy: wpad: DHCP (networkd lease) gives http://127.0.0.1:"));
    EXPECT_TRUE(logs.contains("pxy: (ie) via office:8080\n"));
}

// A location's scheme is read without regard to case wherever it is judged,
// so a location that detection or the user names is also fetched.
TEST_F(proxy_detect, a_scheme_in_capitals_is_fetched_as_it_was_taken)
{
    // One server serves all the rows, which lets its request counter run through the whole table.
    scripted_http_server web(
        http_reply("200 OK", "", "function FindProxyForURL(url, host) { return 'PROXY office:8080'; }\n"));
    ASSERT_NE(web.port, 0);
    const std::string rest = "://127.0.0.1:" + std::to_string(web.port) + "/office-7.pac";
    // The named row has to be last. It replaces the wpad: of SetUp, and after that a lease would
    // no longer be looked at.
    struct {
        const char* what;
        std::string url;
        bool named; // the user's auto_proxy, else a DHCP lease
    } cases[] = {
        {"a lease's HTTP", "HTTP" + rest, false},
        {"a lease's Http", "Http" + rest, false},
        {"a named HTTP", "HTTP" + rest, true},
    };
    int fetched = 0;
    for (auto& c : cases) {
        if (c.named)
            env.set("auto_proxy", c.url);
        else
            lease_names(c.url);
        log_capture logs;
        EXPECT_EQ(discover("srv.tarnell.test"), answer("office", 8080)) << c.what << "\n" << logs.text();
        // Exactly one more request each round: the script is fetched again and not taken from an
        // earlier discovery.
        EXPECT_EQ(web.requests(), ++fetched) << c.what;
        EXPECT_EQ(web.last_request().rfind("GET /office-7.pac ", 0), 0u) << c.what;
    }
}

// What a network may answer in place of a script: each is a failed
// detection, the connection stays direct and a line says why.
TEST_F(proxy_detect, an_answer_that_is_no_script_leaves_the_connection_direct)
{
    // A working script followed by 10485760 spaces. It would name the proxy big:1 if it were run,
    // so the direct answer shows that its size stopped it.
    const std::string big_script =
        "function FindProxyForURL(url, host) { return 'PROXY big:1'; }\n" + std::string(10u << 20, ' ');
    // The log column separates the two stages. A redirect loop, an oversized body and a 404 fail
    // in the download, while a page or a script without the function arrives and fails when it is
    // run.
    struct {
        const char* what;
        std::string reply;
        const char* log;
    } cases[] = {
        {"a captive portal's page", http_reply("200 OK", "Content-Type: text/html\r\n",
            "<html><body><h1>Sign in to the network</h1></body></html>"), "InternetGetProxyInfo failed"},
        {"a redirect to itself", http_reply("302 Found", "Location: /wpad.dat\r\n", ""), "URLDownloadToFile failed"},
        {"10 MB", http_reply("200 OK", "", big_script), "URLDownloadToFile failed"},
        {"no script there", http_reply("404 Not Found", "", "not found"), "URLDownloadToFile failed: 0x00000194"},
        {"a script without the function", http_reply("200 OK", "", "var x = 1;\n"), "InternetGetProxyInfo failed"},
    };
    for (auto& c : cases) {
        scripted_http_server web(c.reply);
        ASSERT_NE(web.port, 0);
        lease_names("http://127.0.0.1:" + std::to_string(web.port) + "/wpad.dat");
        log_capture logs;
        EXPECT_EQ(discover("srv.tarnell.test"), answer("(null)", 0)) << c.what;
        EXPECT_TRUE(logs.contains(c.log)) << c.what;
        EXPECT_TRUE(logs.contains("pxy: auto-configuration failed\n")) << c.what;
    }
}

// A download that stalls ends at the discovery's deadline and so does its
// thread: the answer comes when the thread has ended.
TEST_F(proxy_info, a_stalled_script_download_ends_at_the_deadline)
{
    // The script would answer DIRECT, the same as a failed discovery, so it is the elapsed time
    // and the log that prove the deadline.
    scripted_http_server web(http_reply("200 OK", "", "function FindProxyForURL(url, host) { return 'DIRECT'; }\n"));
    ASSERT_NE(web.port, 0);
    // Keeps the answer back after the request has come in, which leaves the download waiting.
    web.hold();
    env.set("auto_proxy", "http://127.0.0.1:" + std::to_string(web.port) + "/proxy.pac");
    // Set before the discovery starts, in milliseconds. The last line of the test restores the
    // limit for those that follow.
    proxy_info_set_time_limit(1000);
    log_capture logs;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(discover("srv.tarnell.test"), answer("(null)", 0));
    // The waits count whole milliseconds, so the download may give up within
    // the last one before the deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(999));
    EXPECT_EQ(proxy_info_job_gauge.current.load(), 0) << "the thread ended with the deadline";
    EXPECT_EQ(web.requests(), 1);
    EXPECT_TRUE(logs.contains("pxy: script download: out of time\n")) << logs.text();
    proxy_info_set_time_limit(30000);
}

// Requests made while a discovery runs join it: one thread and one download
// of the script, and each host gets the script's answer for it. A new
// attempt of a requester (cancel, then ask again, as a session's new
// connection does) is answered once.
TEST_F(proxy_info, requests_during_a_discovery_join_it)
{
    scripted_http_server web(http_reply("200 OK", "",
        "function FindProxyForURL(url, host) { return host == 'b.test' ? 'PROXY pb:2' : 'PROXY pa:1'; }\n"));
    ASSERT_NE(web.port, 0);
    web.hold();
    env.set("auto_proxy", "http://127.0.0.1:" + std::to_string(web.port) + "/proxy.pac");
    log_capture logs;
    // This count goes up for the life of the process, so the test compares with its value at the
    // start.
    const int64_t threads = proxy_info_job_gauge.total.load();
    asker a, b;
    proxy_info_job_start(loop, &a, "a.test");
    // Once the server has the request, the discovery is certain to be running, and the held answer
    // keeps it so while the others join.
    ASSERT_TRUE(turn_until([&] { return web.requests() == 1; }));
    // Takes back the first request but leaves the discovery running. The next line asks again with
    // the same object, which must then hear one answer and not two.
    proxy_info_job_cancel(&a);
    proxy_info_job_start(loop, &a, "a.test");
    proxy_info_job_start(loop, &b, "b.test");
    web.release();
    ASSERT_TRUE(turn_until([&] { return proxy_info_job_gauge.current.load() == 0; }));
    // Both hosts are answered from one download, but the script was run for each of them, as the
    // two different proxies show.
    EXPECT_EQ(a.got, std::vector<answer>{answer("pa", 1)});
    EXPECT_EQ(b.got, std::vector<answer>{answer("pb", 2)});
    EXPECT_EQ(web.requests(), 1);
    EXPECT_EQ(proxy_info_job_gauge.total.load() - threads, 1);
    EXPECT_TRUE(logs.contains("pxy: discovery for b.test joins the one running\n")) << logs.text();

    // Once it has ended, the next request is a discovery of its own.
    EXPECT_EQ(discover("b.test"), answer("pb", 2));
    // The result of the joined discovery is not kept: a later request downloads the script again.
    EXPECT_EQ(web.requests(), 2);
}

// A thread stuck where no deadline reaches (here a profile list that is a
// pipe nobody writes) is left behind once its grace has passed: its
// requester hears that nothing was found, and the next discovery starts
// without waiting for it.
TEST_F(proxy_info, a_thread_stuck_past_its_deadline_is_left_behind)
{
    std::filesystem::create_directories(home.file(".mozilla/firefox"));
    const std::string fifo = home.file(".mozilla/firefox/profiles.ini");
    // Opening a pipe for reading blocks until a writer opens it too, so the thread hangs at the
    // profile list, ahead of any download with a deadline.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    proxy_info_set_time_limit(200);
    log_capture logs;
    EXPECT_EQ(discover("a.test"), answer("(null)", 0));
    EXPECT_TRUE(logs.contains("pxy: discovery overran its time, left to end on its own\n")) << logs.text();
    EXPECT_TRUE(logs.contains("pxy: discovery for a.test timed out\n"));
    // The requester has its answer, yet the thread still exists and is still counted.
    EXPECT_EQ(proxy_info_job_gauge.current.load(), 1);

    temp_dir other;
    // A new home without the pipe, or the second discovery would block in the same place.
    env.set("HOME", other.path());
    env.set("https_proxy", "http://p2:443");
    EXPECT_EQ(discover("a.test"), answer("p2", 443));

    // A writer that comes and goes lets the stuck one read to the end.
    int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Opening for writing without blocking fails when nobody has the pipe open for reading, so
    // success also proves that the thread is still waiting there.
    ASSERT_GE(w, 0) << strerror(errno);
    // With its last writer gone the reader sees the end of the file, and the thread can finish.
    close(w);
    EXPECT_TRUE(turn_until([&] { return proxy_info_job_gauge.current.load() == 0; }));
    // Restored after the stuck thread has ended, so no thread of this test is left when the next
    // one begins.
    proxy_info_set_time_limit(30000);
}

TEST_F(proxy_info, a_requester_that_cancels_hears_nothing)
{
    env.set("https_proxy", "http://p2:443");
    asker a, b;
    proxy_info_job_start(loop, &a, "x");
    proxy_info_job_start(loop, &b, "x");
    // Both requests share one discovery. Cancelling the first must silence that asker without
    // taking the answer from the second.
    proxy_info_job_cancel(&a);
    // Waits for the end of the thread and not for an answer, so that an unwanted call to the
    // cancelled asker would have had its chance.
    ASSERT_TRUE(turn_until([&] { return proxy_info_job_gauge.current.load() == 0; }));
    EXPECT_TRUE(a.got.empty());
    // No Firefox folder at all: the environment answers.
    EXPECT_EQ(b.got, std::vector<answer>{answer("p2", 443)});
}

} // namespace
