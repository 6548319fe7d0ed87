#pragma once

// The self-diagnosis' test of the installed files ("Files & Folders"):
// finds the engine's configuration folder the way the engine does, checks
// that the folder is the engine's own, then looks for both programs in the
// program's folder. Each missing program is a details line and RED.
// Synchronous: it finishes before run returns.
//
// The folder holds the engine's keys and identity, so it must belong to the
// engine's account (root for the service; the user's own for an engine the
// user runs) and be closed to everyone else: otherwise a details line
// "Config folder is not private: <folder> (<owner>, <mode>)", YELLOW. A
// file in its place is "Not a folder: <folder>", RED, since the engine
// cannot start there. A folder that is not there yet (the engine makes it)
// or that this user may not look at is no finding.

#include "client2/ui/diagnosis/diag_test.h"

#include <string>

// The engine's configuration folder: the folder recorded in the machine
// registry ("EngineConfigDir"), used unchanged when set, else the
// service's folder; empty when it cannot be determined. Whether the folder
// exists plays no part. With a test, its steps are that test's progress.
std::string config_dir_lookup(DiagTestBase* test);

// True when `folder`/`name` is a regular file; otherwise appends "\n\tFile
// not found: <name>" to the details and raises the test's level to
// `severity`.
bool check_file(DiagTestBase& test, const std::string& name, const std::string& folder, uint32_t severity,
                std::string& details);

enum class config_folder_state { fine, not_private, unusable };

// Looks at the configuration folder as above; `own_uid` is the user that
// may own it beside root. Appends a details line and raises the test's
// level for what it finds.
config_folder_state check_config_folder(DiagTestBase& test, const std::string& folder, uint32_t own_uid,
                                        std::string& details);

class DTConfig final : public DiagTestBase {
public:
    // `program_folder`: the folder of the running user interface, where
    // both programs are installed (in a build tree, build/programs).
    DTConfig(diag_cb* cb, std::string program_folder);
    std::string test_name() const override;
    void run() override;

private:
    std::string folder_;
    uint32_t own_uid_;
};
