/*
 * Runs the program's entry point with one command line after another and checks the exit code, the
 * output, the adapter calls and the log. The fixture's run() puts a program path in front of the
 * words, calls wmain with the fake engine and the recording adapters, and leaves the captured
 * output in out and err. Files are looked for under a temporary root. Maintenance options end in
 * adapter calls and the setup log, while a start first settles the configuration folder and hands
 * it to the engine.
 */
#include "client2/engine/win32/win32_main.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "client2/engine/win32/config_dir.h"
#include "client2/engine/win32/engine_args.h"
#include "client2/engine/win32/engine_log.h"
#include "fake_engine.h"
#include "platform/registry.h"
#include "platform/signal_thread.h"
#include "recording_adapters.h"
#include "support/temp_root.h"

namespace {

// Runs the entry in this process and puts the logger back afterwards.
class entry : public ::testing::Test {
protected:
    // The hooks are read here, before the first run can replace them.
    entry() : engine(loop)
    {
        old_sink = log_get_sink();
        old_prefix = log_get_prefix();
    }
    ~entry() override
    {
        // The sink, lock and prefix belong to the whole process. The engine's sink is switched off
        // and the lock removed before the old hooks return, so that nothing of this run carries
        // over into the next test.
        log_sink_engine_configure(false, "", 4 << 20);
        log_set_lock(nullptr, nullptr);
        log_set_prefix(old_prefix);
        log_set_sink(old_sink);
    }

    // Each call replaces out and err. The program path matters as well: --upd-tap takes the
    // driver's folder from it. wmain must not write through the argument pointers, since the cast
    // only removes const.
    int run(std::vector<const char*> args, const char* program = "/opt/tarnell/tarnell-2")
    {
        args.insert(args.begin(), program);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = wmain(int(args.size()), const_cast<char**>(args.data()), engine, adapters);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return rc;
    }
    // The log grows over the runs of one test, so the tests search it for lines and do not compare
    // it whole.
    std::string setup_log() const { return temp_dir::read(root.at("/var/log/tarnell-2/TarnellSetup.log")); }

    temp_root root;
    // Declared before engine, which is built on it and must be destroyed first.
    evl loop;
    fake_engine engine;
    recording_adapters adapters;
    std::string out;
    std::string err;
    log_sink_hook old_sink;
    log_prefix_hook old_prefix;
};

} // namespace

TEST_F(entry, maintenance_options_need_their_argument_counts)
{
    // Connection names are first turned into the adapter's description, hence "desc of LAN"; a
    // name that is not found gives 12 before any adapter call. Words left out get defaults: "*"
    // for all adapters, "tnlbr0" for the bridge, "-" for the gateway. --del-tap accepts an extra
    // word and ignores it. --upd-tap under /opt/tarnell/tarnell-2 passes on /opt/tarnell.
    const struct {
        std::vector<const char*> args;
        int code;
        std::vector<std::string> calls;
    } cases[] = {
        {{"--add-tap", "Tarnell"}, 0, {"add Tarnell"}},
        {{"--add-tap-at-install", "Tarnell"}, 0, {"clean", "add Tarnell"}},
        {{"--upd-tap"}, 0, {"update /opt/tarnell"}},
        {{"--del-tap"}, 0, {"del *"}},
        {{"--del-tap", "Tarnell", "extra"}, 0, {"del Tarnell"}},
        {{"--add-bridge", "Tarnell", "eth0"}, 0, {"add_bridge Tarnell eth0"}},
        {{"--del-bridge"}, 0, {"del_bridge  tnlbr0"}},
        {{"--rebind", "LAN", "ms_tcpip6"}, 0, {"rebind desc of LAN ms_tcpip6"}},
        {{"--unbind", "LAN", "ms_tcpip6"}, 0, {"unbind desc of LAN ms_tcpip6"}},
        {{"--unbind", "missing", "ms_tcpip6"}, 12, {}},
        {{"--config", "LAN"}, 0, {"set_gw desc of LAN -"}},
        {{"--config", "LAN", "10.1.0.1"}, 0, {"set_gw desc of LAN 10.1.0.1"}},
        {{"--move-last"}, 0, {"resort *"}},
        {{"--move-last", "LAN"}, 0, {"resort desc of LAN"}},
        {{"--move-last", "missing"}, 12, {}},
    };
    for (auto& c : cases) {
        // The recorder keeps adding to its list, so it is emptied for each row.
        adapters.calls.clear();
        EXPECT_EQ(run(c.args), c.code) << c.args[0];
        EXPECT_EQ(adapters.calls, c.calls) << c.args[0];
    }
    std::string log = setup_log();
    EXPECT_NE(log.find("tap: add prepare... 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("add_bridge(Tarnell, eth0) -> 1, br0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tap: win32_update_tapdev(), rc 1, reboot 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tap: unknown device\n"), std::string::npos) << log;

    adapters.calls.clear();
    // From here the adapter operations report failure, which the entry turns into 11.
    adapters.result = false;
    EXPECT_EQ(run({"--add-tap", "Tarnell"}), 11);
    // Without a folder in the program's path the driver has nowhere to come
    // from.
    EXPECT_EQ(run({"--upd-tap"}, "tarnell-2"), 1);
    EXPECT_NE(setup_log().find("assert pos != -1 in "), std::string::npos);
}

TEST_F(entry, without_the_adapter_layer_every_option_fails_with_11)
{
    adapter_ops_absent absent;
    for (std::vector<const char*> args : {std::vector<const char*>{"--add-tap", "Tarnell"}, {"--del-tap"},
                                          {"--rebind", "LAN", "ms_tcpip6"}, {"--upd-tap"}}) {
        args.insert(args.begin(), "/opt/tarnell/tarnell-2");
        // Called directly, because run() would pass the recording adapters. --rebind gives 11 here
        // and not the 12 of an unknown connection.
        EXPECT_EQ(wmain(int(args.size()), const_cast<char**>(args.data()), engine, absent), 11) << args[1];
    }
    EXPECT_NE(setup_log().find("tap: the adapter layer is not built\n"), std::string::npos);
}

TEST_F(entry, client_switches_and_the_configuration_record)
{
    EXPECT_EQ(run({"-cli", "list"}), 10);
    EXPECT_EQ(out, "Please use --cli instead.\n");
    // The client's own answer to more words than it takes, a usage error on
    // standard error; it does not look for an engine first.
    std::vector<const char*> words(34, "list");
    // This leaves 33 words after --cli.
    words[0] = "--cli";
    EXPECT_EQ(run(words), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("  usage: tarnell-2 --cli [command]\n"), std::string::npos) << err;

    // -c names the folder for this run only: not created, not recorded; the
    // runner then has no switch left.
    std::string given = root.at("/given");
    EXPECT_EQ(run({"-c", given.c_str()}), 1);
    EXPECT_FALSE(temp_dir::exists(given));
    uint32_t type;
    std::string data;
    EXPECT_FALSE(reg_get_value(reg_root::local_machine, "Software\\Brantor Tarnell", "EngineConfigDir", type, data,
                               false));

    // The same folder given together with -s and --get-config is both created and recorded.
    EXPECT_EQ(run({"-c", given.c_str(), "-s", "--get-config"}), 0);
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, "Software\\Brantor Tarnell", "EngineConfigDir", type, data));
    // canonical resolves links and throws if the folder does not exist, so this checks its
    // creation too.
    EXPECT_EQ(data, std::filesystem::canonical(given).string());
    EXPECT_NE(setup_log().find("cfg: set_reg_value res: [0]\n"), std::string::npos);
}

TEST_F(entry, a_start_resolves_the_folder_before_the_runner)
{
    // -s outside the service manager resolves and records the folder, then
    // has nothing to serve.
    EXPECT_EQ(run({"-s"}), 0);
    EXPECT_TRUE(adapters.calls.empty());
    std::string folder = root.at("/var/lib/tarnell-2/engine");
    // The chat and log paths are built from the one resolved folder, and the line checked last is
    // in the engine's own log, not in the setup log.
    EXPECT_EQ(engine.dir, folder);
    EXPECT_EQ(engine.chat, folder + "/Chat Logs");
    EXPECT_EQ(engine.log_file, folder + "/t2-engine.log");
    EXPECT_NE(temp_dir::read(engine.log_file).find("win32_main: EngineConfigDir [" + folder + "]\n"),
              std::string::npos);
}

TEST_F(entry, a_command_line_it_does_not_take_leaves_nothing_behind)
{
    // Case matters, argument counts matter.
    for (std::vector<const char*> args : {std::vector<const char*>{"--CLI"}, {"--add-tap", "a", "b"}, {"-s", "-a"},
                                          {"-s", "--get-config", "x"}, {"--rebind", "LAN"}, {}}) {
        const int rc = run(args);
        // Only the empty command line, last in the list, gives 1; the refused ones give 2. Both
        // print the usage text.
        EXPECT_EQ(rc, args.empty() ? 1 : 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(err.rfind("tarnell-2: ", 0), 0u) << err;
        EXPECT_NE(err.find(engine_args_usage()), std::string::npos) << err;
    }
    EXPECT_TRUE(adapters.calls.empty());
    EXPECT_TRUE(engine.dir.empty());
    // The setup log lies under /var as well, so the refusal has to come before that log is opened.
    EXPECT_FALSE(temp_dir::exists(root.at("/var")));
}

TEST_F(entry, a_folder_that_cannot_be_made_is_exit_code_111)
{
    // The recorded folder lies under a plain file: it can never be created.
    temp_dir::write(root.at("/plain"), "x");
    // Storing only records the path and succeeds; the failure comes when the start tries to create
    // the folder.
    ASSERT_TRUE(config_dir_store(root.at("/plain/engine")));
    EXPECT_EQ(run({"-a"}), 111);
    EXPECT_TRUE(engine.dir.empty()) << "the engine got no folder and was not started";
    // The message goes to the setup log, as the engine's log would lie in the folder that could
    // not be made.
    EXPECT_NE(setup_log().find("cfg: cannot create [" + root.at("/plain/engine") + "]"), std::string::npos)
        << setup_log();
}
