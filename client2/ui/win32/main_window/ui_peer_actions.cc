/*
 * Turns a reachable peer into an argument vector and starts an outside program with it. Both
 * actions go through the same chain in order: reachability, target text, host check, process
 * start. The first step that fails makes the result false, so no program sees an unchecked target.
 */
#include "client2/ui/win32/main_window/ui_peer_actions.h"

#include "client2/ui/desktop/shell_args.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "common/log.h"

namespace {

bool reachable(const peer* p)
{
    return p && peer_reachable(p->state, p->status_bits, p->tunnel.links.size());
}

bool host_ok(const std::string& host, const char* what)
{
    if (peer_host_allowed(host))
        return true;
    log_printf("ui: %s refused, not a host name or address\n", what);
    return false;
}

} // namespace

bool ui_ping_peer(const peer* p, bool use_id, const shared_state& own)
{
    if (!reachable(p))
        return false;
    std::string target = use_id ? p->id + ".local" : peer_address_text(*p, own);
    if (!host_ok(target, "ping"))
        return false;
    return ui_create_process(ping_peer_argv(target));
}

bool ui_browse_peer(const peer* p, const shared_state& own)
{
    if (!reachable(p))
        return false;
    // Set by peer_address_text together with the text; browse_peer_url needs it to put an IPv6
    // address in brackets.
    bool ipv4 = true;
    std::string addr = peer_address_text(*p, own, &ipv4);
    if (!host_ok(addr, "browse"))
        return false;
    return ui_create_process(shell_open_argv(browse_peer_url(addr, ipv4)));
}
