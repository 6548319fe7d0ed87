#include "fake_engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/paths.h"

fake_engine::~fake_engine()
{
    if (lock_fd_ >= 0)
        close(lock_fd_);
}

bool fake_engine::config_load()
{
    calls.push_back("config_load");
    return load_ok;
}

void fake_engine::config_save()
{
    calls.push_back("config_save");
    if (files)
        os_write_text(dir + "/t2-engine.cfg", "saved\n");
}

bool fake_engine::state_load()
{
    calls.push_back("state_load");
    return load_ok;
}

void fake_engine::state_save()
{
    calls.push_back("state_save");
    if (files)
        os_write_text(dir + "/t2-engine.ini", "saved\n");
}

bool fake_engine::start()
{
    calls.push_back("start");
    if (!start_ok)
        return false;
    if (files) {
        std::string run = root_path("/run/tarnell-2");
        os_mkdirs(run, 0755);
        lock_fd_ = open((run + "/Tarnell2.Rpc.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
            return false;
    }
    if (!loop_.initialised() && !loop_.init())
        return false;
    is_running = true;
    return true;
}

void fake_engine::shutdown()
{
    calls.push_back("shutdown");
    if (files) {
        state_save();
        config_save();
    }
}
