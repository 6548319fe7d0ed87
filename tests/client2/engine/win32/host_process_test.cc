#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/notify_socket.h"
#include "support/temp_root.h"

namespace {


} // namespace

// The service manager starts the engine with -s: it hears READY=1 once the
// engine runs and STOPPING=1 when its SIGTERM arrives; the engine saves its
// files and the process ends with 0.
TEST(host_process, service_reports_to_systemd_and_stops_on_sigterm)
{
    temp_root root;
    notify_socket notify;
    ASSERT_TRUE(notify.ok());
    child_process engine({HOST_CHILD, "-s"});
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(notify.next(), "STATUS=starting");
    EXPECT_EQ(notify.next(), "READY=1\nSTATUS=running");
    kill(engine.pid(), SIGTERM);
    EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=stopping");
    EXPECT_EQ(notify.next(), "STATUS=stopped");
    EXPECT_EQ(child_process::exit_code(engine.wait_exit()), 0) << engine.output();
    std::string dir = root.at("/var/lib/tarnell-2/engine");
    EXPECT_EQ(temp_dir::read(dir + "/t2-engine.cfg"), "saved\n");
    EXPECT_EQ(temp_dir::read(dir + "/t2-engine.ini"), "saved\n");
    EXPECT_NE(engine.output().find("svc: entering STOPPED mode\n"), std::string::npos) << engine.output();
    // The service's start logged its configuration check to the setup log.
    EXPECT_NE(temp_dir::read(root.at("/var/log/tarnell-2/TarnellSetup.log")).find("cfg: checking config path...\n"),
              std::string::npos);
}

TEST(host_process, foreground_stops_on_sigint_and_a_second_engine_cannot_start)
{
    temp_root root;
    child_process first({HOST_CHILD, "-a"});
    ASSERT_TRUE(first.wait_for("app: running ..\n")) << first.output();

    child_process second({HOST_CHILD, "-a"});
    EXPECT_EQ(child_process::exit_code(second.wait_exit()), 2) << second.output();

    kill(first.pid(), SIGINT);
    EXPECT_EQ(child_process::exit_code(first.wait_exit()), 0) << first.output();
    EXPECT_NE(first.output().find("SIGINT\n"), std::string::npos);
    EXPECT_NE(first.output().find("app: exiting ..\n"), std::string::npos);
    std::string dir = root.at("/var/lib/tarnell-2/engine");
    EXPECT_EQ(temp_dir::read(dir + "/t2-engine.cfg"), "saved\n");
    // The engine's log file has the run, with prefixes.
    std::string log = temp_dir::read(dir + "/t2-engine.log");
    EXPECT_NE(log.find("] app: running ..\n"), std::string::npos) << log;
}
