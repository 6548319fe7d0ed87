#pragma once

// The tests' launcher: records every argument vector that the windows would
// start and starts nothing. Installed for its lifetime.

#include <string>
#include <vector>

#include "client2/ui/win32/shell/ui_shell.h"

class recording_launcher final : public ui_launcher {
public:
    recording_launcher() { ui_set_launcher(this); }
    ~recording_launcher() override { ui_set_launcher(nullptr); }

    bool start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return true;
    }

    std::vector<std::vector<std::string>> started;
};
