/*
 * Finds a name for this machine in two steps: blocking reads of the host name and the resolver,
 * then a choice made on plain strings alone.
 */
#include "client2/ui/desktop/computer_name.h"

#include "common/log.h"
#include "platform/host_name.h"
#include "platform/name_lookup.h"

#include <netdb.h>

std::string computer_name_choose(const std::string& host_name, const std::string& canonical)
{
    if (!canonical.empty())
        return canonical;
    if (!host_name.empty())
        return host_name;
    return "anonymous";
}

std::string computer_name_lookup()
{
    const std::string host = os_host_name();
    std::string canonical;
    // Without a host name there is nothing to look up; both strings then reach the choice empty,
    // which gives "anonymous".
    if (!host.empty()) {
        int rc = os_lookup_canonical_name(host, canonical);
        if (rc != 0)
            log_printf("ui: no canonical name for %s: %s\n", host.c_str(), gai_strerror(rc));
    }
    return computer_name_choose(host, canonical);
}
