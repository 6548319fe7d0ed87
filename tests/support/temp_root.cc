/*
 * Points two environment variables into a temporary folder and restores them on destruction.
 */
#include "support/temp_root.h"

#include <cstdlib>

temp_root::temp_root()
{
    if (const char* r = getenv("TARNELL_ROOT")) {
        // The flag tells a variable that was unset from one set to an empty text, so the
        // destructor knows when to unset.
        had_root_ = true;
        old_root_ = r;
    }
    if (const char* c = getenv("XDG_CONFIG_HOME")) {
        had_config_ = true;
        old_config_ = c;
    }
    setenv("TARNELL_ROOT", dir_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", at("/home/config").c_str(), 1);
}

temp_root::~temp_root()
{
    if (had_root_)
        setenv("TARNELL_ROOT", old_root_.c_str(), 1);
    else
        unsetenv("TARNELL_ROOT");
    if (had_config_)
        setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
