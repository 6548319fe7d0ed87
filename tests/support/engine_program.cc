/*
 * Launches the engine and returns without waiting; the caller must keep the returned object, since
 * destroying it ends the engine.
 */
#include "support/engine_program.h"

std::unique_ptr<child_process> engine_program_start(const std::string& program, const netns& ns,
                                                    const std::string& root, const std::string& cfg_dir)
{
    return std::make_unique<child_process>(ns.exec({program, "-c", cfg_dir, "-a"}),
                                           std::vector<std::string>{"TARNELL_ROOT=" + root});
}
