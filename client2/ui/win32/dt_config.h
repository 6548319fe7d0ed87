#pragma once

// The self-diagnosis' test of the installed files ("Files & Folders"):
// finds the engine's configuration folder the way the engine does, then
// looks for both programs in the program's folder. Each missing program is
// a details line and RED. Synchronous: it finishes before run returns.

#include "client2/ui/diag_test.h"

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

class DTConfig final : public DiagTestBase {
public:
    // `program_folder`: the folder of the running user interface, where
    // both programs are installed (in a build tree, build/programs).
    DTConfig(diag_cb* cb, std::string program_folder) : DiagTestBase(cb), folder_(std::move(program_folder)) {}
    void run() override;

private:
    std::string folder_;
};
