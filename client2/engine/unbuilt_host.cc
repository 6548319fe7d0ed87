// The host's network-change monitor and logon-event poller are not built
// yet: the engine runs without them.

#include "client2/engine/host_services.h"
#include "client2/engine/unbuilt.h"

std::unique_ptr<netmon> netmon_create(evl&)
{
    UNBUILT("sys", "the network-change monitor");
    return nullptr;
}

std::unique_ptr<logon_poller> logon_poller_create(logon_events_cb*, evl&)
{
    UNBUILT("lge", "the logon-event poller");
    return nullptr;
}
