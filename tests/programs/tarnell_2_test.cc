#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/netns.h"
#include "support/temp_root.h"

TEST(tarnell_2, exit_codes_of_the_program)
{
    temp_root root;
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"-cli", "list"}, 10, "Please use --cli instead.\n"},
        // More words than the client takes: its usage text, before it
        // looks for an engine.
        {{"--cli", "list", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
          "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"},
         1, "  usage: tarnell-2 --cli [command]\n"},
        {{}, 1, "win32_main: EngineConfigDir ["},
        {{"-x"}, 2, "win32_main: EngineConfigDir ["},
        {{"--add-tap", "Tarnell"}, 11, "tap: the adapter layer is not built\n"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {TARNELL_2};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process p(argv);
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), c.code) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_NE(p.output().find(c.says), std::string::npos) << p.output();
    }
}

// What `make run` shows until the engine core is part of the program. In a
// namespace of its own: the engine's cloud-host probe asks the DHCP servers
// of the links it sees.
TEST(tarnell_2, runs_in_the_foreground_until_interrupted)
{
    temp_root root;
    netns ns("t2run");
    ASSERT_TRUE(ns.ok());
    child_process p({"ip", "netns", "exec", ns.name(), TARNELL_2, "-a"});
    ASSERT_TRUE(p.wait_for("app: running ..\n")) << p.output();
    kill(p.pid(), SIGINT);
    EXPECT_EQ(child_process::exit_code(p.wait_exit()), 0) << p.output();
    EXPECT_NE(p.output().find("app: exiting ..\n"), std::string::npos) << p.output();
    // The first start stored the system's version; the shutdown saved the
    // settings and the state.
    EXPECT_NE(p.output().find("init: v_byte\n"), std::string::npos) << p.output();
    std::string dir = root.at("/var/lib/tarnell-2/engine");
    EXPECT_TRUE(temp_dir::exists(dir + "/t2-engine.cfg"));
    EXPECT_NE(temp_dir::read(dir + "/t2-engine.ini").find("VByte2"), std::string::npos);
}
