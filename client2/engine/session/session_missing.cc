// The parts of the server session that are not built yet (chat): each
// logs that it is missing and reports failure.

#include "client2/engine/session/server_session.h"

#include "common/log.h"

#define UNBUILT(area, what) log_printf("%s: %s is not built\n", area, what)

bool server_session::im_send_peer(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}

bool server_session::im_send_network(const std::string&, const std::string&)
{
    UNBUILT("ses", "chat");
    return false;
}
