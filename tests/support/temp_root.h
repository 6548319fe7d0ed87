#pragma once

// Test helper: a temporary $TARNELL_ROOT (and $XDG_CONFIG_HOME inside it)
// for as long as the object lives, so the machine registry, the state
// folders and the per-user registry all land in a fresh folder. The previous
// values come back afterwards.

#include <string>

#include "support/temp_dir.h"

class temp_root {
public:
    temp_root();
    ~temp_root();
    temp_root(const temp_root&) = delete;
    temp_root& operator=(const temp_root&) = delete;

    const std::string& path() const { return dir_.path(); }
    // path() + rel, rel starting with "/".
    std::string at(const std::string& rel) const { return dir_.path() + rel; }

private:
    temp_dir dir_;
    std::string old_root_, old_config_;
    bool had_root_ = false, had_config_ = false;
};
