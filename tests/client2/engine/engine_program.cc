/*
 * Wraps the engine's command line to run inside the given namespace, and hands the caller
 * ownership of the child process.
 */
#include "engine_program.h"

#include <gtest/gtest.h>

std::unique_ptr<child_process> start_engine_program(const netns& ns, const std::string& root,
                                                    const std::string& cfg_dir, bool wait_running)
{
    EXPECT_TRUE(ns.ok());
    auto p = std::make_unique<child_process>(ns.exec({TARNELL_2, "-c", cfg_dir, "-a"}),
                                             std::vector<std::string>{"TARNELL_ROOT=" + root});
    if (wait_running) {
        // A failed wait does not end the test: the caller still gets a non-null process.
        EXPECT_TRUE(p->wait_for("app: running ..\n")) << p->output();
    }
    return p;
}
