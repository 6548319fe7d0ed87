// The updater against real peers: openssl s_server with a test authority
// serves the version information and the packages (-HTTP with whole
// responses: the downloader wants a length, which -WWW does not send), tinyproxy
// takes the proxy retries, packages are signed by authorities made at run
// time, and the installer is a script that copies the installed file to a
// marker. Also the version information's format and the installer command.

#include "client2/engine/update/updater_impl.h"
#include "client2/engine/update/updater_install.h"
#include "client2/engine/update/updater_version.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "../engine_fixture.h"
#include "peers.h"
#include "support/engine_program.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/test_paths.h"
#include "support/tls_peer.h"
#include "support/update_package.h"
#include "web_peers.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the real updater through version checks, downloads, signature checks and installer runs,
// first alone, then inside an engine and last in the engine program. A status report is folded
// into one word, state in the low byte and result in the high byte, so a run can be compared as a
// sequence such as 0x0103, 0x0104, 0x0105. The update site fills the settings and serves files,
// the updater works while a test turns the loop, and the installer script leaves a marker that
// shows what ran. The site must be served before its URLs are asked for, because they contain the
// server's port.
uint16_t word(const updater_status& s) { return static_cast<uint16_t>(s.state | s.result << 8); }

using words = std::vector<uint16_t>;

// Records reports in order. As the tests below show, state 1 is idle, 2 a version check, 3 a
// package download, 4 the package check and 5 the installer. Result 1 means no failure, 2 a failed
// transfer, 3 bad version information, 4 a refused package and 5 an installer that did not start.
struct status_log : updater_cb {
    void on_updater_status(updater*, const updater_status& s) override { seen.push_back(word(s)); }
    words seen;
};

// Extensions for the package signers' certificates: usable for signing code, and not an authority
// that could issue others.
const char* const code_signing = "extendedKeyUsage=codeSigning\nbasicConstraints=CA:FALSE\n";

// The web site's certificate under the process's trusted authority, and two
// update authorities of the same name: the settings trust the first.
struct update_peers {
    update_peers()
    {
        test_ca* web = test_ca_trusted();
        // The chain stops at the first failure, and `ok` then stays false. Users check it before
        // they touch the certificates.
        ok = web && web->issue("update-site", "IP:127.0.0.1", site) && signing.ok() && stranger.ok()
            && signing.issue_cert("signer", "Tarnell Code Signing", code_signing, signer)
            && stranger.issue_cert("signer", "Tarnell Code Signing", code_signing, foreign);
    }
    test_ca signing{"Tarnell Update CA"};
    // It shares its name with the trusted authority but has its own key, so a check that went by
    // issuer name alone would accept the foreign signer.
    test_ca stranger{"Tarnell Update CA"};
    test_cert site, signer, foreign;
    bool ok = false;
};

update_peers& peers()
{
    // Built at the first call and shared by the tests of this process, so the authorities and
    // certificates are made once.
    static update_peers p;
    return p;
}

// Turns `loop` until `done` holds, for at most ten seconds.
bool run_until(evl& loop, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        loop.run_once(20);
    // Asked once more, so a condition that came true in the last turn counts even if the deadline
    // has passed by then.
    return done();
}

// The files of a site, the installer script and the settings that point at
// them; the engine or an updater of the test's own uses them.
struct update_site {
    // Writes into the caller's settings, so `cfg` must already be constructed. Tests that need a
    // proxy or another installer change the settings afterwards.
    explicit update_site(engine_config& cfg)
    {
        cfg.update_trust_file = peers().signing.cert_file();
        // With no proxy set, a failed direct version check has nowhere to retry, which keeps the
        // expected sequences short.
        cfg.pxy_auto = false;
        cfg.pxy_addr.clear();
        std::string script = tools.file("install.sh");
        // The script copies its first argument to its second. The marker's existence proves that
        // the installer ran, and its content proves which bytes it was given.
        temp_dir::write(script, "#!/bin/sh\ncp \"$1\" \"$2\"\n");
        chmod(script.c_str(), 0755);
        marker = tools.file("marker");
        // `$file` is left for the updater to replace with the path of the file to install; the
        // script and marker paths are fixed here.
        cfg.update_installer = script + " $file " + marker;
    }

    bool serve()
    {
        server = std::make_unique<tls_server>(peers().site, root.path(), std::vector<std::string>{"-HTTP"});
        return server->ok();
    }
    std::string url(const std::string& name) const
    {
        // Reads the server's port, so serve() must have been called before.
        return "https://127.0.0.1:" + std::to_string(server->port) + "/" + name;
    }
    void put(const std::string& name, const std::string& content)
    {
        // The file in `root` has an HTTP response header in front. The bare content is kept here
        // to compare with what the updater stored.
        files[name] = content;
        temp_dir::write(root.file(name), http_response_file(content));
    }

    // The script and the marker live in `tools`, outside the directory that is served.
    temp_dir root, tools;
    std::string marker;
    std::unique_ptr<tls_server> server;
    std::map<std::string, std::string> files;
};

// Ends in bytes that are not text, so a copy that treats the content as text is likely to show.
const std::string installable = "installable file\n\x01\x02";

// An updater without an engine: its reports go to `log`, and the test turns `loop` itself.
class updater_peers : public ::testing::Test {
protected:
    updater_peers() : site(cfg)
    {
        loop.init();
        cfg.config_dir = dir.path();
        renew();
    }

    // A successful launch leaves an updater in its last state for good.
    void renew()
    {
        // The old updater is gone before the new one is made, so two never share the loop and the
        // configuration directory.
        upd.reset();
        upd = std::make_unique<updater_impl>(&log, cfg, loop);
        // Starts the installer command as it is, without the systemd-run prefix that the
        // installer_command test shows.
        upd->install_as_unit = false;
    }

    void SetUp() override
    {
        // Checked here and not in the constructor, because a fatal gtest assertion needs a
        // function that returns void.
        ASSERT_TRUE(peers().ok);
        ASSERT_TRUE(site.serve());
    }

    // Until the updater is idle again or its installer has ended.
    bool finish(log_capture& logs)
    {
        return run_until(loop, [&] {
            uint8_t s = upd->status().state;
            // State 5 alone is too early: it is reported at the launch, while the script may still
            // be copying. The log must therefore be captured before the installer ends.
            return s == 1 || (s == 5 && logs.contains("ended with"));
        });
    }

    // Order matters: `site` fills `cfg` during construction, and `upd`, declared last, is
    // destroyed before the log, settings and loop it uses.
    temp_dir dir;
    evl loop;
    win32_config cfg;
    update_site site;
    status_log log;
    std::unique_ptr<updater_impl> upd;
};

TEST(version_info, fields_follow_each_other_in_order)
{
    const struct {
        const char* what;
        const char* text;
        bool valid;
        const char* changes;
        // The expected details number. A details line that is short, out of range or lacks its
        // line feed does not make the information invalid; it counts as absent, which is 0.
        // Version and package are required, and a package line without a line feed fails the whole
        // text.
        uint32_t details;
    } cases[] = {
        {"two lines", "version: 1.2.3.4\npackage: https://h/p\n", true, "", 0},
        {"CR LF and tabs", "version:\t1.2.3.4\r\nchanges: fixes\r\npackage:  https://h/p\r\n", true, "fixes", 0},
        {"details", "version: 1.2.3.4\npackage: https://h/p\ndetails: 2, 14:05, 31/12/2030\n", true, "", 2},
        {"details without LF", "version: 1.2.3.4\npackage: https://h/p\ndetails: 2, 14:05, 31/12/2030", true, "", 0},
        {"details number 0", "version: 1.2.3.4\npackage: https://h/p\ndetails: 0, 14:05, 31/12/2030\n", true, "", 0},
        {"hour 24", "version: 1.2.3.4\npackage: https://h/p\ndetails: 2, 24:00, 31/12/2030\n", true, "", 0},
        {"year 1969", "version: 1.2.3.4\npackage: https://h/p\ndetails: 2, 14:05, 31/12/1969\n", true, "", 0},
        {"details short", "version: 1.2.3.4\npackage: https://h/p\ndetails: 2, 14:05\n", true, "", 0},
        {"package first", "package: https://h/p\nversion: 1.2.3.4\n", false, nullptr, 0},
        {"package without LF", "version: 1.2.3.4\npackage: https://h/p", false, nullptr, 0},
        {"no version", "changes: x\npackage: https://h/p\n", false, nullptr, 0},
        {"key not at the start", " version: 1.2.3.4\npackage: https://h/p\n", false, nullptr, 0},
        {"changes after package", "version: 1\npackage: p\nchanges: x\n", true, "", 0},
        {"empty", "", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        updater_status st;
        // Stale values, so that a row without usable details shows whether the parser clears both
        // fields.
        st.n1 = st.n2 = 99;
        log_capture logs;
        EXPECT_EQ(version_info_parse(c.text, st), c.valid) << c.what;
        if (!c.valid)
            continue;
        // For "changes after package" this is empty: the fields are looked for in a fixed order,
        // and a changes line behind the package is passed over.
        EXPECT_EQ(st.changes, c.changes) << c.what;
        EXPECT_EQ(st.n2, c.details) << c.what;
        // The time and the number come as a pair: both set or both 0.
        EXPECT_EQ(st.n1 != 0, c.details != 0) << c.what;
    }
    updater_status st;
    log_capture logs;
    ASSERT_TRUE(version_info_parse("version: 1.2.3.4\npackage: https://h/p\n", st));
    EXPECT_EQ(st.version, "1.2.3.4");
    EXPECT_EQ(st.package, "https://h/p");
    // The four fields are logged in order, with empty brackets for those that are absent.
    EXPECT_TRUE(logs.contains("upd: version [1.2.3.4]\nupd: changes []\nupd: package [https://h/p]\nupd: details []\n"))
        << logs.text();
    logs.clear();
    EXPECT_FALSE(version_info_parse("package: p\nversion: 1\n", st));
    // The letter names the field that was missing, v for version here and p for package below.
    EXPECT_TRUE(logs.contains("upd: invalid version info, v\n"));
    EXPECT_FALSE(version_info_parse("version: 1\n", st));
    EXPECT_TRUE(logs.contains("upd: invalid version info, p\n"));
}

// The release time is the date in the zone's standard time, whether or not
// daylight saving is in force on that day.
TEST(version_info, release_time_is_local_standard_time)
{
    env_guard env;
    const struct {
        const char* zone;
        const char* details;
        // Seconds since 1970 in UTC. 14:05 in a zone one hour east of UTC is 13:05 UTC, hence the
        // 3600 taken off. Dates are day/month/year, so 1/7 is the first of July.
        uint32_t time;
    } cases[] = {
        {"UTC0", "2, 14:05, 31/12/2030", 1924956300},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2, 14:05, 31/12/2030", 1924956300 - 3600},
        // Summer: still one hour east of UTC, not two.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1, 12:00, 1/7/2030", 1909137600 - 3600},
    };
    for (const auto& c : cases) {
        env.set("TZ", c.zone);
        // The C library keeps its own copy of the zone; changing TZ has a dependable effect on it
        // only after this call.
        tzset();
        updater_status st;
        log_capture logs;
        ASSERT_TRUE(version_info_parse(std::string("version: 1\npackage: p\ndetails: ") + c.details + "\n", st));
        EXPECT_EQ(st.n1, c.time) << c.zone << " " << c.details;
    }
    // Without these two calls the last row's zone would stay cached in the library for the tests
    // that follow.
    env.unset("TZ");
    tzset();
}

TEST(installer_command, argument_vector_from_the_setting)
{
    // The setting is split at blanks and tabs with no shell involved: double quotes join words,
    // even in mid-word as in x"y z"w, while single quotes, ; and $(x) are plain characters. The
    // program must be an absolute path once `$file` is replaced, which is why "$file" alone passes
    // and "dpkg" does not.
    const struct {
        const char* setting;
        std::vector<std::string> argv; // empty: refused
    } cases[] = {
        {"/usr/bin/dpkg -i $file", {"/usr/bin/dpkg", "-i", "/c/u.pkg"}},
        {"  /bin/inst\t--in=$file  \"two words\" x\"y z\"w ", {"/bin/inst", "--in=/c/u.pkg", "two words", "xy zw"}},
        {"/bin/inst $file$file ''", {"/bin/inst", "/c/u.pkg/c/u.pkg", "''"}},
        {"/bin/inst \"\"", {"/bin/inst", ""}},
        {"/bin/inst; rm -rf / $(x)", {"/bin/inst;", "rm", "-rf", "/", "$(x)"}},
        {"dpkg -i $file", {}},
        {"$file", {"/c/u.pkg"}}, // a file that installs itself
        {"\"/bin/inst", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        // A refused setting must leave the caller's vector untouched, so it starts with a value
        // that can be recognised.
        std::vector<std::string> argv{"kept"};
        EXPECT_EQ(installer_argv(c.setting, "/c/u.pkg", argv), !c.argv.empty()) << c.setting;
        EXPECT_EQ(argv, c.argv.empty() ? std::vector<std::string>{"kept"} : c.argv) << c.setting;
    }
    std::vector<std::string> argv{"/usr/bin/dpkg", "-i", "/c/u.pkg"};
    EXPECT_EQ(installer_start_argv(argv, false), argv);
    // As a unit the installer runs in a transient service of its own and not in the caller's. The
    // "--" keeps systemd-run from reading the installer's arguments as its own options.
    EXPECT_EQ(installer_start_argv(argv, true),
              (std::vector<std::string>{"/usr/bin/systemd-run", "--no-block", "--collect", "--quiet",
                                        "--description=Tarnell update", "--", "/usr/bin/dpkg", "-i", "/c/u.pkg"}));
}

TEST_F(updater_peers, version_check_reports_each_step)
{
    site.put("v-good", "version: 1.2.3.4\nchanges: faster\npackage: https://h/p\ndetails: 3, 10:00, 1/2/2030\n");
    site.put("v-bad", "package: https://h/p\nversion: 1.2.3.4\n");
    // 70000 characters push this one past the limit of 65536 bytes, though its format is valid.
    site.put("v-long", "version: 1\nchanges: " + std::string(70000, 'x') + "\npackage: p\n");
    const struct {
        const char* name;
        // 0x0102 is the start of the check. Then 0x0101 is idle with success, 0x0301 idle after
        // unusable information and 0x0201 idle after a failed transfer.
        words seen;
        const char* logged;
    } cases[] = {
        {"v-good", {0x0102, 0x0101}, "upd: version [1.2.3.4]\n"},
        {"v-bad", {0x0102, 0x0301}, "upd: invalid version info, v\n"},
        {"v-long", {0x0102, 0x0301}, "upd: version info over 65536 bytes, dropped\n"},
        // Not found: the retry through the proxy finds no proxy set.
        {"missing", {0x0102, 0x0201}, "upd: http error, [proxy], -1\n"},
    };
    for (const auto& c : cases) {
        log.seen.clear();
        log_capture logs;
        // Returns at once; the transfer itself runs while finish() turns the loop.
        ASSERT_TRUE(upd->fetch_version(site.url(c.name))) << c.name;
        // One transfer at a time.
        EXPECT_FALSE(upd->fetch_version(site.url(c.name))) << c.name;
        // The refused calls must not report anything either: the sequence compared below has just
        // the two words of the transfer that runs.
        EXPECT_FALSE(upd->fetch_package(site.url(c.name))) << c.name;
        ASSERT_TRUE(finish(logs)) << c.name << "\n" << logs.text();
        EXPECT_EQ(log.seen, c.seen) << c.name << "\n" << logs.text();
        EXPECT_TRUE(logs.contains(c.logged)) << c.name << "\n" << logs.text();
    }
    // The valid one's fields stay with the status until the next valid one.
    upd->fetch_version(site.url("v-good"));
    log_capture logs;
    ASSERT_TRUE(finish(logs));
    const updater_status& st = upd->status();
    EXPECT_EQ(st.version, "1.2.3.4");
    EXPECT_EQ(st.changes, "faster");
    EXPECT_EQ(st.package, "https://h/p");
    EXPECT_EQ(st.n2, 3u);
    EXPECT_NE(st.n1, 0u);
}

// A site that takes the connection and never answers: the check fails as a
// failed transfer once its time limit has passed, the retry through the
// (unset) proxy included, and the next check may start.
TEST_F(updater_peers, a_site_that_never_answers_fails_the_check_at_its_time_limit)
{
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0); // the kernel completes the handshakes; nobody reads
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // Short enough for the test to see it pass well inside the ten seconds of run_until.
    upd->version_time_limit_ms = 300;
    log_capture logs;
    ASSERT_TRUE(upd->fetch_version("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/version"));
    ASSERT_TRUE(finish(logs)) << logs.text();
    EXPECT_EQ(log.seen, (words{0x0102, 0x0201})) << logs.text();
    EXPECT_TRUE(logs.contains("upd: no version info within 300 ms\n")) << logs.text();
    // The page does not exist, but what counts is that a check can start again after the timeout.
    EXPECT_TRUE(upd->fetch_version(site.url("v-none")));
    EXPECT_TRUE(finish(logs));
    close(silent);
}

TEST_F(updater_peers, only_a_package_that_passes_the_check_runs)
{
    const std::string good = package_sign(installable, peers().signer, "Tarnell 2 Update");
    std::string altered = good;
    // Flips one bit of the payload, turning the first "i" into "h". The length and the signature
    // stay as they were, so only a check over the content can notice.
    altered[altered.find("installable")] ^= 1;
    site.put("good", good);
    site.put("altered", altered);
    // Signed correctly, but under the authority of the same name that the settings do not trust.
    site.put("foreign", package_sign(installable, peers().foreign, "Tarnell 2 Update"));
    site.put("unnamed", package_sign_cli(installable, peers().signer));
    // Copied now, because the rows below overwrite the setting.
    const std::string script = cfg.update_installer;
    const struct {
        const char* what;
        const char* name;
        std::string installer;
        // A refused package goes from 0x0104 to 0x0401 and never reaches state 5. An installer
        // that cannot be started is found out after 0x0105, so 0x0501 follows it.
        words seen;
        const char* logged;
    } cases[] = {
        {"signed", "good", script, {0x0103, 0x0104, 0x0105}, "upd: upgrade in progress ..\n"},
        {"one byte changed", "altered", script, {0x0103, 0x0104, 0x0401}, "signature not verified"},
        {"outside the anchor", "foreign", script, {0x0103, 0x0104, 0x0401}, "signature not verified"},
        {"no program name", "unnamed", script, {0x0103, 0x0104, 0x0401}, "program name not found"},
        {"no such installer", "good", "/nonexistent/install $file", {0x0103, 0x0104, 0x0105, 0x0501},
         "CreateProcess() failed, 2\n"},
        {"installer not a path", "good", "install.sh $file", {0x0103, 0x0104, 0x0105, 0x0501},
         "upd: invalid installer command [install.sh $file]\n"},
    };
    for (const auto& c : cases) {
        // The first row ends in state 5, which that updater never leaves.
        renew();
        log.seen.clear();
        // A marker from an earlier row would look as if this row's installer had run.
        std::remove(site.marker.c_str());
        // Set after the updater was made: it reads the setting from `cfg` when it launches, not
        // from a copy.
        cfg.update_installer = c.installer;
        log_capture logs;
        ASSERT_TRUE(upd->fetch_package(site.url(c.name))) << c.what;
        ASSERT_TRUE(finish(logs)) << c.what << "\n" << logs.text();
        EXPECT_EQ(log.seen, c.seen) << c.what << "\n" << logs.text();
        EXPECT_TRUE(logs.contains(c.logged)) << c.what << "\n" << logs.text();
        // The package stays on disk whatever the check said.
        EXPECT_EQ(temp_dir::read(dir.file("tarnell-update")), site.files[c.name]) << c.what;
        // 0x0105 as the last word means that the launch succeeded and no failure followed.
        bool ran = c.seen.back() == 0x0105;
        EXPECT_EQ(temp_dir::exists(site.marker), ran) << c.what;
        if (ran) {
            // The script was given the file from inside the package, without the signature around
            // it.
            EXPECT_EQ(temp_dir::read(site.marker), installable);
            EXPECT_TRUE(logs.contains("ended with 0\n")) << logs.text();
        }
    }
}

TEST_F(updater_peers, a_failed_download_leaves_no_package)
{
    // The server promises more than it sends.
    scripted_http_server short_body("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    // Two ways to fail: a body that ends after 10 of the 1000 announced bytes, and a file the site
    // does not have.
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"cut short", "http://127.0.0.1:" + std::to_string(short_body.port) + "/pkg"},
        {"not found", site.url("missing")},
    };
    for (const auto& c : cases) {
        log.seen.clear();
        // An older package never stands in for the new one.
        temp_dir::write(dir.file("tarnell-update"), "older package");
        log_capture logs;
        ASSERT_TRUE(upd->fetch_package(c.url)) << c.what;
        ASSERT_TRUE(finish(logs)) << c.what;
        // The failure comes straight after the start: no package check begins, and the updater is
        // idle again for the next row.
        EXPECT_EQ(log.seen, (words{0x0103, 0x0201})) << c.what << "\n" << logs.text();
        EXPECT_FALSE(temp_dir::exists(dir.file("tarnell-update"))) << c.what;
    }
}

// A manager that grants nothing by itself: the test answers for it.
struct held_mgr : conn_mgr {
    // The comma counts the call and then returns `grant`. True means that the request was taken;
    // the decision itself comes later through on_conn_state, which the test calls.
    bool request() override { return ++requests, grant; }
    void release() override { ++releases; }
    bool grant = true;
    int requests = 0, releases = 0;
};

TEST_F(updater_peers, a_refusing_connection_manager_ends_the_transfer_after_the_proxy_retry)
{
    http_proxy proxy({});
    ASSERT_TRUE(proxy.ok());
    cfg.pxy_addr = "127.0.0.1";
    cfg.pxy_port = proxy.port;
    auto owned = std::make_unique<held_mgr>();
    // Kept for the calls below; the updater owns the manager from set_conn_mgr on.
    held_mgr* mgr = owned.get();
    upd->set_conn_mgr(std::move(owned));
    site.put("version", "version: 2.0.0.0\npackage: https://h/p\n");

    log_capture logs;
    ASSERT_TRUE(upd->fetch_version(site.url("version")));
    upd->on_conn_state(mgr, CMS_waiting, 0);
    upd->on_conn_state(mgr, CMS_suspended, 0);
    EXPECT_EQ(log.seen, words{0x0102}) << "waiting is no answer";
    // The refusal ends the direct try, and the check goes on through the proxy without a new start
    // being reported.
    upd->on_conn_state(mgr, CMS_failed, 0);
    ASSERT_TRUE(finish(logs));
    // One start and one success: the failed direct try shows up in the log but not in the reports.
    EXPECT_EQ(log.seen, (words{0x0102, 0x0101})) << logs.text();
    EXPECT_TRUE(logs.contains("upd: on_conn_state(failed, 0x0) - 2\nupd: http error, [connmgr], 0\n")) << logs.text();
    // A CONNECT in the proxy's own output proves that the version came this way and not directly.
    EXPECT_TRUE(proxy.proc->wait_for("CONNECT")) << proxy.proc->output();

    // A package gets no retry.
    log.seen.clear();
    ASSERT_TRUE(upd->fetch_package(site.url("version")));
    upd->on_conn_state(mgr, CMS_canceled, 0);
    // Compared without turning the loop: the cancellation ends the download within the call.
    EXPECT_EQ(log.seen, (words{0x0103, 0x0201}));
    // One request for the version and one for the package; the retry through the proxy asked for
    // none.
    EXPECT_EQ(mgr->requests, 2);
    EXPECT_GE(mgr->releases, 2);
    // Nothing runs while idle.
    upd->on_conn_state(mgr, CMS_failed, 0);
    // A late answer of either kind must neither start a transfer nor add a report.
    upd->on_conn_state(mgr, CMS_connected, 0);
    EXPECT_EQ(log.seen, (words{0x0103, 0x0201}));

    // A request the manager does not take leaves the updater idle, not
    // waiting for an answer that never comes.
    mgr->grant = false;
    log.seen.clear();
    EXPECT_FALSE(upd->fetch_version(site.url("version")));
    EXPECT_FALSE(upd->fetch_package(site.url("version")));
    // Both calls return false, yet each still reports its start and its failure, so whoever
    // follows the reports sees the updater return to idle.
    EXPECT_EQ(log.seen, (words{0x0102, 0x0201, 0x0103, 0x0201}));
}

// With direct connections to the site refused inside a namespace of the
// test's own, the version check goes through tinyproxy (which runs as
// nobody, whom the rule lets through) with nothing but success reported.
TEST(updater_proxy, direct_blocked_the_check_succeeds_through_the_proxy)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    ASSERT_TRUE(peers().ok);
    netns ns("upd");
    ASSERT_TRUE(ns.ok());
    // A fatal assertion inside the lambda leaves the lambda only; the loop, servers and updater
    // are its locals and are torn down there.
    ns.enter([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        win32_config cfg;
        temp_dir dir;
        cfg.config_dir = dir.path();
        update_site site(cfg);
        ASSERT_TRUE(site.serve());
        http_proxy proxy({"User nobody", "Group nogroup"});
        ASSERT_TRUE(proxy.ok());
        temp_dir rules;
        // The rule needs the server's port, so the site is served first. It matches packets sent
        // by uid 0, as which this test runs, and answers with a reset so that the direct try fails
        // at once and not by timeout.
        temp_dir::write(rules.file("block.nft"),
                        "table inet upd {\n chain out {\n  type filter hook output priority 0;\n"
                        "  tcp dport " + std::to_string(site.server->port) + " meta skuid 0 reject with tcp reset\n"
                        " }\n}\n");
        ASSERT_EQ(run_child({"/usr/sbin/nft", "-f", rules.file("block.nft")}), 0);
        cfg.pxy_addr = "127.0.0.1";
        cfg.pxy_port = proxy.port;
        site.put("version", "version: 2.0.0.0\npackage: https://h/p\n");

        status_log log;
        updater_impl upd(&log, cfg, loop);
        log_capture logs;
        ASSERT_TRUE(upd.fetch_version(site.url("version")));
        // fetch_version has already moved the state to 2, so state 1 here means that the check has
        // ended.
        ASSERT_TRUE(run_until(loop, [&] { return upd.status().state == 1; })) << logs.text();
        EXPECT_EQ(log.seen, (words{0x0102, 0x0101})) << logs.text();
        EXPECT_EQ(upd.status().version, "2.0.0.0");
        // Needed because a direct success would give the same two words; the logged error shows
        // that the direct try really failed first.
        EXPECT_TRUE(logs.contains("upd: http error, [")) << "the direct try was refused\n" << logs.text();
        EXPECT_TRUE(proxy.proc->wait_for("CONNECT 127.0.0.1:" + std::to_string(site.server->port)))
            << proxy.proc->output();
    });
}

// The real updater inside an engine, with the site's version information pointing at a signed
// package on the same site. Reports go to the engine, and tests read the result from the shared
// state.
class updater_engine : public engine_fixture {
protected:
    updater_engine() : site(cfg)
    {
        cfg.version = {2, 3, 1, 0};
        auto u = std::make_unique<updater_impl>(&eng, cfg, eng.loop());
        u->install_as_unit = false;
        eng.set_updater(std::move(u));
    }

    void SetUp() override
    {
        ASSERT_TRUE(peers().ok);
        ASSERT_TRUE(site.serve());
        site.put("pkg", package_sign(installable, peers().signer, "Tarnell 2 Update"));
        // Contains the package's URL, which is known only once the server has its port.
        site.put("version", "version: 2.4.0.0\npackage: " + site.url("pkg") + "\n");
        cfg.update_url = site.url("version");
    }

    bool installed(log_capture& logs)
    {
        // Waits for the script to end with 0 before it reads the marker, which could be half
        // written until then.
        return run_until(loop, [&] { return logs.contains("ended with 0\n"); })
            && temp_dir::read(site.marker) == installable;
    }

    update_site site;
};

TEST_F(updater_engine, an_automatic_check_of_a_newer_version_installs_it)
{
    log_capture logs;
    // Starts the check and nothing more. The version's arrival, the comparison, the download, the
    // package check and the launch follow from the loop turns inside installed().
    ASSERT_TRUE(eng.check_update(true, false));
    ASSERT_TRUE(installed(logs)) << logs.text();
    EXPECT_TRUE(logs.contains("upd: initiating an update, have [2.3.1.0], avail [2.4.0.0]\n"));
    // State 5 stays after a successful launch, so these values can still be read once the
    // installer has ended.
    EXPECT_EQ(st.update_state, 5);
    EXPECT_EQ(st.update_result, 1);
    EXPECT_EQ(st.update_version, "2.4.0.0");
}

TEST_F(updater_engine, the_update_requests_are_taken_and_answered_1)
{
    ipc_peer* ui = client();
    log_capture logs;
    request(ui, msg_of(IPC_update_get_version));
    EXPECT_EQ(take(ui).back(), bytes("\x1c\x01", 2));
    // The version is part of the condition because state 1 alone would also follow a failed check.
    ASSERT_TRUE(run_until(loop, [&] { return st.update_state == 1 && st.update_version == "2.4.0.0"; }))
        << logs.text();
    EXPECT_FALSE(temp_dir::exists(site.marker)) << "a check asked for does not install";

    request(ui, msg_of(IPC_update_get_package));
    EXPECT_EQ(take(ui).back(), bytes("\x1d\x01", 2));
    ASSERT_TRUE(installed(logs)) << logs.text();
    // Busy: the launch leaves the updater in its last state.
    request(ui, msg_of(IPC_update_get_package));
    EXPECT_EQ(take(ui).back(), bytes("\x1d\x02", 2));
}

// The package rules and the installer come from the settings files only: a
// client's settings record cannot reach them.
TEST_F(updater_engine, set_config_cannot_change_the_installer_or_the_anchor)
{
    // Four settings that a client must not be able to change, set to values that can be told from
    // the defaults.
    temp_dir::write(file("t2-engine-override.cfg"),
                    "Update.Installer /usr/local/bin/installer $file\nUpdate.TrustFile /etc/anchor.pem\n"
                    "Update.Signer Some Signer\nUpdate.ProgramName Some Program\n");
    ASSERT_TRUE(cfg.load());
    // Copied after the load and before the request, as the reference for the comparisons below.
    const engine_config before(cfg);
    // Without these checks, a file that was not read would let the comparisons below pass on
    // unchanged defaults.
    EXPECT_EQ(before.update_installer, "/usr/local/bin/installer $file");
    EXPECT_EQ(before.update_trust_file, "/etc/anchor.pem");
    EXPECT_EQ(before.update_signer, "Some Signer");
    EXPECT_EQ(before.update_program, "Some Program");

    ipc_peer* ui = client();
    // Takes just the shared part of the settings, which is what a client's record carries.
    shared_config rec = static_cast<const shared_config&>(cfg);
    rec.core_status = "changed";
    bytes m = msg_of(IPC_set_config);
    shared_config_write(m, rec);
    request(ui, m);
    EXPECT_EQ(take(ui).back(), bytes("\x19\x01", 2));
    // Proves that the record was applied, so the unchanged update settings are not the result of a
    // request that did nothing.
    EXPECT_EQ(cfg.core_status, "changed");
    EXPECT_EQ(cfg.update_installer, before.update_installer);
    EXPECT_EQ(cfg.update_trust_file, before.update_trust_file);
    EXPECT_EQ(cfg.update_signer, before.update_signer);
    EXPECT_EQ(cfg.update_program, before.update_program);
    // Saving the client's changes must not copy the installer from the override file into the file
    // the engine writes.
    EXPECT_EQ(temp_dir::read(file("t2-engine.cfg")).find("Update.Installer"), std::string::npos);
}

// The engine program makes its updater from its settings files: a check
// asked for over the control socket reaches the site and its result comes
// back in set_state.
TEST(updater_program, a_check_over_the_control_socket)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    ASSERT_TRUE(peers().ok);
    netns ns("updprog");
    ASSERT_TRUE(ns.ok());
    temp_dir root;
    std::string cfg_dir = root.path() + "/cfg";
    std::filesystem::create_directories(cfg_dir);
    win32_config cfg;
    // Used for its files and server only; the engine program reads its own settings from cfg_dir.
    update_site site(cfg);
    // The site runs inside the namespace, where the engine is.
    ns.enter([&] { site.serve(); });
    // Checked outside the lambda, where a fatal assertion ends the whole test.
    ASSERT_TRUE(site.server && site.server->ok());
    site.put("version", "version: 7.0.0.1\npackage: https://h/p\n");
    // Automatic checks are off, so the result that arrives belongs to the check asked for below.
    temp_dir::write(cfg_dir + "/t2-engine-override.cfg", "Update.Url " + site.url("version") + "\nUpdate.Auto 0\n");
    auto eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir);
    // The client connects only after the engine has said that it is running.
    ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();

    raw_client ui;
    ASSERT_TRUE(ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc"));
    ASSERT_TRUE(ui.handshake(false)) << eng->output();
    // 28 is 0x1c, the type byte that comes back in front of the answer.
    ASSERT_TRUE(ui.send(msg_of(28)));
    shared_state last;
    bool answered = false;
    bytes m;
    // Reads until both the answer and the finished check have been seen, in whichever order they
    // come. A failed read ends the loop as well, and the checks below then show which one was
    // missing.
    while (!(answered && last.update_state == 1 && last.update_version == "7.0.0.1") && ui.read(m)) {
        if (m == bytes("\x1c\x01", 2))
            answered = true;
        // 129 is the type of the set_state message; other messages are passed over.
        if (m.empty() || uint8_t(m[0]) != 129)
            continue;
        parser p(m);
        p.take(1);
        shared_state_read(p, last);
    }
    EXPECT_TRUE(answered) << eng->output();
    EXPECT_EQ(last.update_version, "7.0.0.1") << eng->output();
    EXPECT_EQ(last.update_result, 1) << eng->output();
}

} // namespace
