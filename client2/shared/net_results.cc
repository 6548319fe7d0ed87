/*
 * Turns a one-byte result code into its meaning and its English text through a single constant
 * table. A caller either walks the whole table as a span or asks for the row of one code. Both
 * give access to the table's own rows, which last as long as the program, so there is nothing to
 * free.
 */
#include "client2/shared/net_results.h"

namespace {

// Codes and meanings are many to one: 16, 18, 20 and 26 all mean not_found, so a meaning does not
// lead back to one code. Each code may appear only once, because the lookup stops at its first
// match. A new row goes in at its place by number, which keeps the ascending order that the header
// promises.
const net_result_row net_result_table[] = {
    {15, net_result::name_taken, "network name is already taken"},
    {16, net_result::not_found, "network not found"},
    {17, net_result::not_owner, "you are not an owner"},
    {18, net_result::not_found, "network not found"},
    {19, net_result::not_owner, "you are not an owner"},
    {20, net_result::not_found, "network not found"},
    {21, net_result::owner, "you are an owner"},
    {22, net_result::member, "you are already a member"},
    {23, net_result::denied, "access denied"},
    {24, net_result::bad_password, "invalid password"},
    {25, net_result::full, "the network is full"},
    {26, net_result::not_found, "network not found"},
    {27, net_result::not_member, "you are not a member"},
    {28, net_result::already_online, "already online"},
    {29, net_result::already_offline, "already offline"},
    {31, net_result::owner, "you are an owner"},
    {160, net_result::other_gateway_online, "you are online in another gateway type network"},
    {161, net_result::gateway_not_allowed, "gateway not allowed on this machine"},
    {162, net_result::gateway_offline, "gateway is offline"},
    {163, net_result::gateway_same_lan, "you are on the same network as the gateway"},
    {164, net_result::no_request, "no request to be cancelled"},
    {165, net_result::request_pending, "request already pending"},
    {166, net_result::already_attached, "already attached"},
    {167, net_result::attach_needed, "this client must first be attached to a web account (attach <web account>)"},
    {168, net_result::multiple_accounts,
     "the e-mail address belongs to several web accounts and to no account owner; use the e-mail address of the "
     "account to attach to"},
    {224, net_result::max_networks, "reached the maximum number of networks"},
    {225, net_result::suspended, "network is suspended"},
    {230, net_result::max_memberships, "reached the maximum number of network memberships"},
    {231, net_result::approval_required, "manual approval required, try with 'do-join'"},
    {232, net_result::banned, "you are banned"},
    {233, net_result::locked, "network is locked"},
    {234, net_result::not_admin, "you are not an admin"},
    {252, net_result::item_not_found, "not found"},
    {253, net_result::item_denied, "denied"},
    {254, net_result::no_answer, "no answer from the servers"},
    {255, net_result::offline, "not possible while offline"},
};

} // namespace

// The span takes its length from the array, so a new row needs no count changed here.
std::span<const net_result_row> net_result_rows() { return net_result_table; }

const net_result_row* net_result_find(uint8_t code)
{
    // The scan does not rely on the order of the rows. Code 30, for example, falls in the gap
    // between 29 and 31, so the loop runs to the end without a match.
    for (const net_result_row& r : net_result_table)
        if (r.code == code)
            return &r;
    // Code 1, success, also ends here, so a caller must deal with it before taking null for an
    // unknown code.
    return nullptr;
}
