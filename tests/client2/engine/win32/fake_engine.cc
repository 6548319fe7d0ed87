/*
 * Each call is recorded before anything can fail, so refused loads and starts still show in calls.
 */
#include "fake_engine.h"

bool fake_engine::config_load()
{
    calls.push_back("config_load");
    return load_ok;
}

void fake_engine::config_save() { calls.push_back("config_save"); }

bool fake_engine::state_load()
{
    calls.push_back("state_load");
    return load_ok;
}

void fake_engine::state_save() { calls.push_back("state_save"); }

bool fake_engine::start()
{
    calls.push_back("start");
    if (!start_ok)
        return false;
    // A loop already initialised is kept; a failed init returns before is_running is set.
    if (!loop_.initialised() && !loop_.init())
        return false;
    is_running = true;
    return true;
}

void fake_engine::shutdown() { calls.push_back("shutdown"); }
