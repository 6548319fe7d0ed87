#include "platform/service_notify.h"

#include <cerrno>
#include <cstdlib>
#include <systemd/sd-daemon.h>

bool service_manager_present()
{
    const char* s = getenv("NOTIFY_SOCKET");
    return s && *s;
}

int service_notify(const std::string& state)
{
    if (!service_manager_present())
        return ENOTCONN;
    // The environment is kept: every later report goes to the same socket.
    int r = sd_notify(0, state.c_str());
    if (r < 0)
        return -r;
    return r == 0 ? ENOTCONN : 0;
}
