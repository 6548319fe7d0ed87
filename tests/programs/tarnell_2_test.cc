#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "netdev/device_record.h"
#include "netdev/netdev_reg.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "support/fake_login1.h"
#include "support/netns.h"
#include "support/notify_socket.h"
#include "support/temp_root.h"
#include "support/test_paths.h"
#include "support/ui_stub.h"

TEST(tarnell_2, exit_codes_of_the_program)
{
    temp_root root;
    const std::string usage = "usage: tarnell-2 [-c <folder>] -a | -s | -i | -u\n";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"-cli", "list"}, 10, "Please use --cli instead.\n"},
        // More words than the client takes: its usage text, before it
        // looks for an engine.
        {{"--cli", "list", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
          "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"},
         1, "  usage: tarnell-2 --cli [command]\n"},
        // What the program does not take is named with the forms it does
        // take, before it makes a folder, a record or a log.
        {{}, 1, "tarnell-2: no option given\n" + usage},
        {{"--help"}, 2, "tarnell-2: unknown option \"--help\"\n" + usage},
        {{"-x"}, 2, "tarnell-2: unknown option \"-x\"\n" + usage},
        {{"-A"}, 2, "tarnell-2: unknown option \"-A\"\n" + usage},
        {{"-a", "--verbose"}, 2, "tarnell-2: unexpected argument \"--verbose\" after -a\n" + usage},
        {{"-c"}, 2, "tarnell-2: -c needs a folder\n" + usage},
        {{"-c", "/tmp/x", "-q"}, 2, "tarnell-2: unknown option \"-q\"\n" + usage},
        {{"--add-tap"}, 2, "tarnell-2: --add-tap needs more arguments\n" + usage},
        {{"--add-tap", "Tarnell", "extra"}, 2, "tarnell-2: unexpected argument \"extra\" after --add-tap\n" + usage},
        // A typed control character is not passed to the terminal.
        {{"-\x1b[2J"}, 2, "tarnell-2: unknown option \"-?[2J\"\n" + usage},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {test_paths::tarnell_2};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process p(argv);
        const char* name = c.args.empty() ? "(none)" : c.args[0].c_str();
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), c.code) << name;
        if (c.says.starts_with("tarnell-2: "))
            EXPECT_TRUE(p.output().starts_with(c.says)) << name << ": " << p.output();
        else
            EXPECT_NE(p.output().find(c.says), std::string::npos) << name << ": " << p.output();
        EXPECT_EQ(p.output().find("cfg: "), std::string::npos) << name << ": " << p.output();
        // Nothing made: no folder, no registry file, no log.
        for (auto& e : std::filesystem::recursive_directory_iterator(root.path()))
            ADD_FAILURE() << name << " made " << e.path();
    }
}

namespace {

// The engine program in a temporary root and in a network namespace of its
// own: its monitors and probes see only the test's links.
class engine_program : public ::testing::Test {
protected:
    std::vector<std::string> engine(const std::string& option) const
    {
        return ns.exec({test_paths::tarnell_2, option});
    }
    std::string dir() const { return root.at("/var/lib/tarnell-2/engine"); }

    // Removes the settings and the state file, so that only a later save
    // brings them back.
    void forget_files() const
    {
        std::filesystem::remove(dir() + "/t2-engine.cfg");
        std::filesystem::remove(dir() + "/t2-engine.ini");
    }
    void expect_files_saved() const
    {
        EXPECT_TRUE(temp_dir::exists(dir() + "/t2-engine.cfg"));
        EXPECT_NE(temp_dir::read(dir() + "/t2-engine.ini").find("VByte2"), std::string::npos);
    }

    temp_root root;
    netns ns{"t2"};
};

} // namespace

// What `make run` shows: the engine in the foreground answers the
// command-line client, keeps a second engine on its root from starting,
// and stops cleanly on SIGINT, saving its files.
TEST_F(engine_program, foreground_serves_the_client_and_stops_on_sigint)
{
    ASSERT_TRUE(ns.ok());
    child_process first(engine("-a"));
    ASSERT_TRUE(first.wait_for("app: running ..\n")) << first.output();
    // The first start stored the system's version.
    EXPECT_NE(first.output().find("init: v_byte\n"), std::string::npos) << first.output();

    // The status display is the engine's answer: done.
    child_process cli({test_paths::tarnell_2, "--cli"});
    EXPECT_EQ(child_process::exit_code(cli.wait_exit()), 0) << cli.output();
    EXPECT_NE(cli.output().find("  pid        : " + std::to_string(first.pid()) + "\n"), std::string::npos)
        << cli.output();
    EXPECT_NE(cli.output().find("  status     : offline\n"), std::string::npos) << cli.output();

    child_process second(engine("-a"));
    EXPECT_EQ(child_process::exit_code(second.wait_exit()), 2) << second.output();

    forget_files();
    kill(first.pid(), SIGINT);
    EXPECT_EQ(child_process::exit_code(first.wait_exit()), 0) << first.output();
    EXPECT_NE(first.output().find("SIGINT\n"), std::string::npos) << first.output();
    EXPECT_NE(first.output().find("app: exiting ..\n"), std::string::npos) << first.output();
    expect_files_saved();
    // The log file has the run, with prefixes.
    std::string log = temp_dir::read(dir() + "/t2-engine.log");
    EXPECT_NE(log.find("] app: running ..\n"), std::string::npos) << log;
    EXPECT_FALSE(temp_dir::exists(root.at("/run/tarnell-2/Tarnell2.Rpc")));
}

// The folder given with -c is one the engine can save in, or the start
// stops: a missing one is made private and the run saves into it; a file in
// its place, named with or without a slash, is an error on standard error
// with status 111, and the file keeps its mode and contents.
TEST_F(engine_program, config_folder_is_made_or_the_start_says_why_not)
{
    ASSERT_TRUE(ns.ok());
    std::string made = root.at("/new/cfg");
    child_process eng(ns.exec({test_paths::tarnell_2, "-c", made, "-a"}));
    ASSERT_TRUE(eng.wait_for("app: running ..\n")) << eng.output();
    EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << eng.output();
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(temp_dir::exists(made + "/t2-engine.cfg"));

    std::string file = root.at("/notes.txt");
    temp_dir::write(file, "mine");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    for (const std::string& given : {file, file + "/", file + "/cfg"}) {
        child_process refused(ns.exec({test_paths::tarnell_2, "-c", given, "-a"}));
        EXPECT_EQ(child_process::exit_code(refused.wait_exit()), 111) << given << ": " << refused.output();
        EXPECT_TRUE(refused.output().starts_with("tarnell-2: cannot use the configuration folder " + given +
                                                 ": Not a directory\n"))
            << given << ": " << refused.output();
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << given;
        EXPECT_EQ(temp_dir::read(file), "mine") << given;
    }
}

// A link given with -c is followed to the folder it names: that folder is
// made private and holds the run's files, and nothing calls it "not a
// directory"; a link to a file or to nothing stops the start with a line
// that names the link, and nothing is made where it points.
TEST_F(engine_program, a_linked_config_folder_is_the_folder_it_names)
{
    ASSERT_TRUE(ns.ok());
    const std::string real = root.at("/real"), link = root.at("/link");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    for (const std::string& given : {link, link + "/"}) {
        ASSERT_EQ(chmod(real.c_str(), 0755), 0);
        child_process eng(ns.exec({test_paths::tarnell_2, "-c", given, "-a"}));
        ASSERT_TRUE(eng.wait_for("app: running ..\n")) << eng.output();
        EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << eng.output();
        EXPECT_EQ(eng.output().find("Not a directory"), std::string::npos) << given << ": " << eng.output();
        struct stat st;
        ASSERT_EQ(lstat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << given;
        EXPECT_TRUE(temp_dir::exists(real + "/t2-engine.cfg")) << given;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << given;
    }

    const std::string file = root.at("/notes.txt"), to_file = root.at("/to-file");
    const std::string gone = root.at("/gone"), to_nothing = root.at("/to-nothing");
    temp_dir::write(file, "mine");
    ASSERT_EQ(symlink(file.c_str(), to_file.c_str()), 0);
    ASSERT_EQ(symlink(gone.c_str(), to_nothing.c_str()), 0);
    const struct {
        std::string given;
        std::string why;
    } refused[] = {
        {to_file, "Not a directory"},
        {to_nothing, "it is a link to " + gone + ", which does not exist"},
        {to_nothing + "/", "it is a link to " + gone + ", which does not exist"},
    };
    for (const auto& c : refused) {
        child_process eng(ns.exec({test_paths::tarnell_2, "-c", c.given, "-a"}));
        EXPECT_EQ(child_process::exit_code(eng.wait_exit()), 111) << c.given << ": " << eng.output();
        EXPECT_EQ(eng.output(), "tarnell-2: cannot use the configuration folder " + c.given + ": " + c.why + "\n");
        EXPECT_FALSE(temp_dir::exists(gone)) << c.given;
        EXPECT_EQ(temp_dir::read(file), "mine") << c.given;
    }
}

// A link to another user's folder is no configuration folder, whether -c
// names it, the record does or it stands in the service folder's place:
// that user could read the keys the engine writes there or put their own
// in. The start stops with status 111 and a line that names the link and
// the owner, before it makes, records, changes or writes anything there.
// uid 54321 has no name here: the test adds no user.
TEST_F(engine_program, a_link_to_another_users_folder_stops_the_start)
{
    ASSERT_TRUE(ns.ok());
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string theirs = root.at("/theirs"), link = root.at("/link");
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 54321, 54321), 0);
    ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
    const std::string why = "it is a link to " + theirs + ", which belongs to uid 54321, not to root\n";
    const std::string given = "tarnell-2: cannot use the configuration folder ";
    const std::string logged = "cfg: cannot use the configuration folder [";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string record; // "" for none
        bool service_link;
        std::string says;   // the whole output, or with `logged` the line that ends it
    } cases[] = {
        {"-c", {"-c", link, "-a"}, "", false, given + link + ": " + why},
        {"-c with a slash", {"-c", link + "/", "-a"}, "", false, given + link + "/: " + why},
        {"-c to record it", {"-c", link, "-s", "--get-config"}, "", false, given + link + ": " + why},
        {"the record", {"-a"}, link, false, logged + link + "]: " + why},
        {"the service's folder", {"-a"}, "", true, logged + dir() + "]: " + why},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reg_delete_value(reg_root::local_machine, "Software\\Brantor Tarnell", "EngineConfigDir");
        std::filesystem::remove(dir());
        if (!c.record.empty()) {
            ASSERT_TRUE(reg_set_string("Software\\Brantor Tarnell", "EngineConfigDir", c.record));
        }
        if (c.service_link) {
            std::filesystem::create_directories(root.at("/var/lib/tarnell-2"));
            ASSERT_EQ(symlink(theirs.c_str(), dir().c_str()), 0);
        }
        std::vector<std::string> argv = {test_paths::tarnell_2};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process eng(ns.exec(argv));
        EXPECT_EQ(child_process::exit_code(eng.wait_exit()), 111) << eng.output();
        if (c.says.starts_with(logged)) {
            EXPECT_TRUE(eng.output().ends_with(c.says)) << eng.output();
        } else {
            EXPECT_EQ(eng.output(), c.says);
        }
        struct stat st;
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(st.st_uid, 54321u);
        EXPECT_TRUE(std::filesystem::is_empty(theirs));
        uint32_t type = 0;
        std::string recorded;
        reg_get_value(reg_root::local_machine, "Software\\Brantor Tarnell", "EngineConfigDir", type, recorded);
        EXPECT_EQ(recorded, c.record);
    }
}

// A relative folder given with -c to -s --get-config is recorded by its
// absolute name: a start from another working folder finds the same folder
// and saves there.
TEST_F(engine_program, a_recorded_relative_config_folder_is_the_same_from_any_working_folder)
{
    ASSERT_TRUE(ns.ok());
    const std::string first = root.at("/first"), second = root.at("/second");
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    child_process record({"env", "-C", first, test_paths::tarnell_2, "-c", "made/a/b", "-s", "--get-config"});
    ASSERT_EQ(child_process::exit_code(record.wait_exit()), 0) << record.output();
    const std::string made = std::filesystem::canonical(first + "/made/a/b").string();
    uint32_t type = 0;
    std::string recorded;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, "Software\\Brantor Tarnell", "EngineConfigDir", type, recorded));
    EXPECT_EQ(recorded, made);

    child_process eng(ns.exec({"env", "-C", second, test_paths::tarnell_2, "-a"}));
    ASSERT_TRUE(eng.wait_for("app: running ..\n")) << eng.output();
    EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << eng.output();
    EXPECT_TRUE(temp_dir::exists(made + "/t2-engine.cfg")) << eng.output();
    EXPECT_FALSE(temp_dir::exists(second + "/made")) << eng.output();
}

// The service manager starts the engine with -s: it hears READY=1 once the
// engine runs and STOPPING=1 when its SIGTERM arrives; the engine saves its
// files and the process ends with 0.
TEST_F(engine_program, service_reports_to_systemd_and_stops_on_sigterm)
{
    ASSERT_TRUE(ns.ok());
    notify_socket notify;
    ASSERT_TRUE(notify.ok());
    child_process eng(engine("-s"));
    ASSERT_TRUE(eng.started());
    EXPECT_EQ(notify.next(), "STATUS=starting");
    EXPECT_EQ(notify.next(), "READY=1\nSTATUS=running");
    forget_files();
    kill(eng.pid(), SIGTERM);
    EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=stopping");
    EXPECT_EQ(notify.next(), "STATUS=stopped");
    EXPECT_EQ(child_process::exit_code(eng.wait_exit()), 0) << eng.output();
    expect_files_saved();
    EXPECT_NE(eng.output().find("svc: entering STOPPED mode\n"), std::string::npos) << eng.output();
    // The service's start logged its configuration check to the setup log.
    EXPECT_NE(temp_dir::read(root.at("/var/log/tarnell-2/TarnellSetup.log")).find("cfg: checking config path...\n"),
              std::string::npos);
}

// The installer's adapter options through the real program, on product TAPs
// of a namespace of the test's own: each row runs after the one before.
TEST(tarnell_2, adapter_options_change_the_namespaces_links)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    temp_root root;
    netns ns("t2a");
    ASSERT_TRUE(ns.ok());
    std::string guid;
    for (auto [kernel, alias] : {std::pair{"tnl0", "Tarnell 2"}, {"tnl1", "Tarnell"}}) {
        ASSERT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", kernel}));
        ASSERT_TRUE(ns.ip({"link", "set", kernel, "alias", alias}));
        ASSERT_TRUE(ns.ip({"link", "set", kernel, "up"}));
        netdev_device d;
        ASSERT_TRUE(netdev_device_new(kernel, d));
        guid = d.guid;
    }
    auto read = [&](const std::vector<std::string>& argv) {
        std::string out;
        run_tool(ns.exec(argv), "", out);
        return out;
    };
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"--unbind", "Tarnell 2", "ms_tcpip6"}, 0, "tap: pnc->Apply() 00000000\n"},
        // Off already: nothing to change.
        {{"--unbind", "Tarnell 2", "ms_tcpip6"}, 11, "tap: pncbp->IsEnabled() 00000001\n"},
        {{"--rebind", "nosuch", "ms_tcpip6"}, 12, "tap: unknown device\n"},
        {{"--config", "Tarnell", "10.1.2.3"}, 0, "tap: set ipv4 metric: [9000], res: [1]\n"},
        {{"--config", "Tarnell", "10.1.2"}, 11, "tap: gateway [10.1.2] is not an IPv4 address\n"},
        {{"--config", "nosuch"}, 12, "tap: unknown device\n"},
        {{"--move-last"}, 0, "tap: MoveAfter(Tarnell Network Interface #2) 00000000\n"},
        {{"--move-last", "nosuch"}, 12, "tap: unknown device\n"},
    };
    for (auto& c : rows) {
        std::vector<std::string> argv = {test_paths::tarnell_2};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process p(ns.exec(argv));
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), c.code) << c.args[0] << " " << c.args.size();
        EXPECT_NE(p.output().find(c.says), std::string::npos) << p.output();
        if (c.args[0] == "--unbind") {
            EXPECT_EQ(read({"cat", "/proc/sys/net/ipv6/conf/tnl0/disable_ipv6"}), "1\n");
        }
    }
    EXPECT_EQ(read({"cat", "/proc/sys/net/ipv6/conf/tnl1/disable_ipv6"}), "0\n");
    std::string routes = read({"ip", "-6", "route", "show", "default"});
    EXPECT_NE(routes.find("default via fd54:6172:6e65:6c6c::a01:203 dev tnl1"), std::string::npos) << routes;
    EXPECT_NE(routes.find("metric 9000"), std::string::npos) << routes;
    uint32_t type = 0;
    std::string metric;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, netdev_tcpip_key(guid), "InterfaceMetric", type, metric));
    EXPECT_EQ(metric, std::string("\x28\x23\0\0", 4));
    std::string gateway;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, netdev_tcpip_key(guid), "DefaultGateway", type, gateway));
    EXPECT_EQ(gateway, std::string("10.1.2.3\0\0", 10));
}

// Installing and removing the product's adapters through the real program
// in a namespace of the test's own: each row runs after the one before.
TEST(tarnell_2, adapter_install_options_make_and_remove_taps)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    temp_root root;
    netns ns("t2i");
    ASSERT_TRUE(ns.ok());
    auto read = [&](const std::vector<std::string>& argv) {
        std::string out;
        run_tool(ns.exec(argv), "", out);
        return out;
    };
    // A stale connection name of an earlier installation.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, netdev_connection_key("{00000000-0000-0000-0000-00000000000A}"),
                              "Name", REG_sz, "Tarnell 3"));
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"--add-tap", "Tarnell"}, 0, "tap: add_tapdev() ok\n"},
        {{"--add-tap", "Tarnell"}, 0, "tap: existing tap found, internal name [Tarnell Network Interface]\n"},
        {{"--add-tap-at-install", "Tarnell 2"}, 0, "tap: add prepare... 2\n"},
        {{"--upd-tap"}, 0, "tap: win32_update_tapdev(), rc 1, reboot 0\n"},
        {{"--del-tap", "nosuch"}, 11, "tap: unknown device\n"},
        {{"--del-tap"}, 0, "tap: del_tapdev() done, 2 matches, 2 removed\n"},
        {{"--del-tap"}, 11, "tap: del_tapdev() done, 0 matches, 0 removed\n"},
    };
    for (auto& c : rows) {
        std::vector<std::string> argv = {test_paths::tarnell_2};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process p(ns.exec(argv));
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), c.code) << c.args[0] << " " << c.args.size();
        EXPECT_NE(p.output().find(c.says), std::string::npos) << p.output();
        if (c.args[0] == "--add-tap") {
            std::string links = read({"ip", "-d", "link", "show", "tnl0"});
            EXPECT_NE(links.find("tnl0: <BROADCAST,MULTICAST> mtu 1404"), std::string::npos) << links;
            EXPECT_NE(links.find("state DOWN"), std::string::npos) << links;
            EXPECT_NE(links.find("persist on"), std::string::npos) << links;
            EXPECT_NE(links.find("alias Tarnell\n"), std::string::npos) << links;
            EXPECT_EQ(read({"cat", "/proc/sys/net/ipv6/conf/tnl0/disable_ipv6"}), "1\n");
            std::vector<netdev_device> devices;
            netdev_devices(devices);
            ASSERT_EQ(devices.size(), 1u);
            EXPECT_EQ(devices[0].component_id, "tarnell");
            EXPECT_EQ(devices[0].kernel_name, "tnl0");
        }
    }
    EXPECT_EQ(read({"ip", "-o", "link"}).find("tnl"), std::string::npos);
}

// A gateway's bridge through the real program: the adapter and a LAN link
// with a static address and the default route are bridged, the LAN's
// settings move onto the bridge, and removing the bridge gives them back.
TEST(tarnell_2, bridge_options_move_the_lan_onto_the_bridge_and_back)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    temp_root root;
    netns ns("t2b");
    ASSERT_TRUE(ns.ok());
    auto read = [&](const std::vector<std::string>& argv) {
        std::string out;
        run_tool(ns.exec(argv), "", out);
        return out;
    };
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {test_paths::tarnell_2};
        argv.insert(argv.end(), args.begin(), args.end());
        child_process p(ns.exec(argv));
        int code = child_process::exit_code(p.wait_exit());
        return std::make_pair(code, p.output());
    };
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "far0"}));
    ASSERT_TRUE(ns.ip({"link", "set", "far0", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "lan0", "up"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "192.168.7.20/24", "dev", "lan0"}));
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "192.168.7.1", "dev", "lan0"}));
    ASSERT_EQ(run({"--add-tap", "Tarnell"}).first, 0);

    auto [code, out] = run({"--add-bridge", "Tarnell", "lan0"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(read({"ip", "-4", "-o", "addr", "show", "dev", "tnlbr0"}).find("inet 192.168.7.20/24"),
              std::string::npos);
    EXPECT_EQ(read({"ip", "-4", "-o", "addr", "show", "dev", "lan0"}), "");
    EXPECT_NE(read({"ip", "-4", "route", "show", "default"}).find("default via 192.168.7.1 dev tnlbr0"),
              std::string::npos);
    std::string ports = read({"bridge", "link"});
    EXPECT_NE(ports.find("tnl0"), std::string::npos) << ports;
    EXPECT_NE(ports.find("lan0"), std::string::npos) << ports;

    std::tie(code, out) = run({"--del-bridge", "Tarnell"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(read({"ip", "-o", "link", "show", "dev", "tnlbr0"}), "");
    EXPECT_NE(read({"ip", "-4", "-o", "addr", "show", "dev", "lan0"}).find("inet 192.168.7.20/24"),
              std::string::npos);
    EXPECT_NE(read({"ip", "-4", "route", "show", "default"}).find("default via 192.168.7.1 dev lan0"),
              std::string::npos);
    EXPECT_EQ(read({"bridge", "link"}), "");

    // A LAN that is not there: exit 11.
    EXPECT_EQ(run({"--add-bridge", "Tarnell", "nosuch"}).first, 11);
}

// Without the TUN device (hidden here by an empty /dev/net in a mount
// namespace of the run's own) the driver service is recorded, the module
// load is tried and the installation once more, then the add fails.
TEST(tarnell_2, add_tap_without_the_tun_device_records_the_driver_service)
{
    if (!netns_available() || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and unshare";
    temp_root root;
    netns ns("t2n");
    ASSERT_TRUE(ns.ok());
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs none /dev/net && exec \"$@\"", "sh"};
    for (auto& a : ns.exec({test_paths::tarnell_2, "--add-tap", "Tarnell"}))
        argv.push_back(a);
    child_process p(argv);
    EXPECT_EQ(child_process::exit_code(p.wait_exit()), 11) << p.output();
    std::string out = p.output();
    size_t first = out.find("Done, 2\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("Done, 2\n", first + 1), std::string::npos) << "one retry: " << out;
    EXPECT_NE(out.find("tap: add_tapdev() failed\n"), std::string::npos) << out;
    const char* key = "System\\CurrentControlSet\\Services\\tarnell";
    uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, key, "ImagePath", type, data));
    EXPECT_EQ(type, uint32_t(REG_expand_sz));
    EXPECT_EQ(data, "system32\\DRIVERS\\tarnell.sys");
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, key, "Start", type, data));
    EXPECT_EQ(data, std::string("\x03\0\0\0", 4));
    std::string links;
    run_tool(ns.exec({"ip", "-o", "link"}), "", links);
    EXPECT_EQ(links.find("tnl"), std::string::npos) << links;
}

namespace {

// The processes whose command line is "<...>tarnell-watchdog /escort <pid> ...".
std::vector<int> watchdogs_of(int pid)
{
    std::vector<int> out;
    std::string want = std::string("/escort") + '\0' + std::to_string(pid) + '\0';
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmd = temp_dir::exists(e.path().string() + "/cmdline") ? temp_dir::read(e.path().string() + "/cmdline") : "";
        std::string stat = temp_dir::exists(e.path().string() + "/stat") ? temp_dir::read(e.path().string() + "/stat") : "";
        bool zombie = stat.rfind(')') != std::string::npos && stat[stat.rfind(')') + 2] == 'Z';
        if (!zombie && cmd.find("tarnell-watchdog") != std::string::npos && cmd.find(want) != std::string::npos)
            out.push_back(atoi(name.c_str()));
    }
    return out;
}

// The escort's names of processes that have ended: left by an escorted
// program killed together with its watchdog. Process ids come round again
// within a test run, and a program that gets the id of such a leftover
// finds its name taken, uses it as found, and leaves it at its end.
void forget_ended_escort_names()
{
    for (auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string n = e.path().filename().string();
        const size_t at = n.rfind(" from ");
        if (at == std::string::npos || n.find_first_not_of("0123456789", at + 6) != std::string::npos
            || at + 6 == n.size())
            continue;
        std::error_code error;
        if (!std::filesystem::exists("/proc/" + n.substr(at + 6), error) && !error)
            std::filesystem::remove(e.path(), error);
    }
}

bool escort_names_left(int pid)
{
    std::string tail = "from " + std::to_string(pid);
    for (auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        std::string n = e.path().filename().string();
        if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

} // namespace

// The engine runs escorted: its watchdog watches it from the start, and a
// stop request is no crash: SIGTERM ends it with 0, without a report, and
// neither the watchdog nor a name of the escort stays behind.
TEST_F(engine_program, escorted_engine_stops_on_sigterm_without_leftovers)
{
    ASSERT_TRUE(ns.ok());
    forget_ended_escort_names();
    child_process eng(engine("-a"));
    ASSERT_TRUE(eng.wait_for("app: running ..\n")) << eng.output();
    EXPECT_EQ(watchdogs_of(eng.pid()).size(), 1u);
    EXPECT_TRUE(escort_names_left(eng.pid()));
    int pid = eng.pid();
    kill(pid, SIGTERM);
    EXPECT_EQ(child_process::exit_code(eng.wait_exit()), 0) << eng.output();
    EXPECT_TRUE(watchdogs_of(pid).empty());
    EXPECT_FALSE(escort_names_left(pid));
    EXPECT_FALSE(temp_dir::exists(root.at("/var/log/tarnell-2/crash-tarnell-2-" + std::to_string(pid) + ".txt")));
}

// As a service the engine starts the user interface in the users' sessions
// once it runs, unless its settings say not to; in the foreground it starts
// none.
TEST(tarnell_2, service_start_launches_the_user_interface)
{
    ui_stub ui;
    ASSERT_TRUE(ui.bus.ok());
    netns ns{"t2ui"};
    ASSERT_TRUE(ns.ok());
    fake_login1 login;
    child_process leader({"sleep", "60"}, {"DISPLAY=:7"});
    login.add_session(ui.session("2", "x11", "active", leader.pid()));
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, "Software\\Brantor Tarnell", "InstallDir", REG_sz,
                              ui.install_dir()));
    std::string dir = ui.root.at("/var/lib/tarnell-2/engine");
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    const struct {
        const char* option;
        int no_launch_ui;
        size_t launches;
    } cases[] = {
        {"-a", 0, 0},
        {"-s", 1, 0},
        {"-s", 0, 1},
    };
    for (auto& c : cases) {
        temp_dir::write(dir + "/t2-engine.cfg", "Priv.NoLaunchUi " + std::to_string(c.no_launch_ui) + "\n");
        notify_socket notify;
        child_process eng(ns.exec({test_paths::tarnell_2, c.option}));
        if (std::string(c.option) == "-s") {
            EXPECT_EQ(notify.next(), "STATUS=starting");
            ASSERT_EQ(notify.next(), "READY=1\nSTATUS=running") << eng.output();
        } else {
            ASSERT_TRUE(eng.wait_for("app: running ..\n")) << eng.output();
        }
        EXPECT_EQ(ui.reports(c.launches, c.launches ? 10000 : 300).size(), c.launches) << c.option << eng.output();
        EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << eng.output();
    }
}
