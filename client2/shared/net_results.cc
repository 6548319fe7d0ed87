#include "client2/shared/net_results.h"

namespace {

using enum net_result;

const net_result_row rows[] = {
    {15, name_taken, "network name is already taken"},
    {16, not_found, "network not found"},
    {17, not_owner, "you are not an owner"},
    {18, not_found, "network not found"},
    {19, not_owner, "you are not an owner"},
    {20, not_found, "network not found"},
    {21, owner, "you are an owner"},
    {22, member, "you are already a member"},
    {23, denied, "access denied"},
    {24, bad_password, "invalid password"},
    {25, full, "the network is full"},
    {26, not_found, "network not found"},
    {27, not_member, "you are not a member"},
    {28, already_online, "already online"},
    {29, already_offline, "already offline"},
    {31, owner, "you are an owner"},
    {160, other_gateway_online, "you are online in another gateway type network"},
    {161, gateway_not_allowed, "gateway not allowed on this machine"},
    {162, gateway_offline, "gateway is offline"},
    {163, gateway_same_lan, "you are on the same network as the gateway"},
    {164, no_request, "no request to be cancelled"},
    {165, request_pending, "request already pending"},
    {166, already_attached, "already attached"},
    {224, max_networks, "reached the maximum number of networks"},
    {225, suspended, "network is suspended"},
    {230, max_memberships, "reached the maximum number of network memberships"},
    {231, approval_required, "manual approval required, try with 'do-join'"},
    {232, banned, "you are banned"},
    {233, locked, "network is locked"},
    {234, not_admin, "you are not an admin"},
    {252, item_not_found, "not found"},
    {253, item_denied, "denied"},
    {254, no_answer, "no answer from the servers"},
    {255, offline, "not possible while offline"},
};

} // namespace

std::span<const net_result_row> net_result_rows() { return rows; }

const net_result_row* net_result_find(uint8_t code)
{
    for (const net_result_row& r : rows)
        if (r.code == code)
            return &r;
    return nullptr;
}
