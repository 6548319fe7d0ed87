#pragma once

// The results of the engine's network and account operations (create_net,
// join_net, network_op, cli_attach, fn_modify): the servers' answers, which
// the engine passes on unchanged, and the engine's own "no answer" and
// "offline". One table for every client: the command-line client prints
// its text, the windows word its meaning in the user's language or act on
// it (attach needed opens the web account's sign-in), so that a code one of
// them knows is never an unknown error to the other. Success (1) is no row:
// each client says it its own way.

#include <cstdint>
#include <span>

enum class net_result : uint8_t {
    name_taken,
    not_found,
    not_owner,
    owner,
    member,
    denied,
    bad_password,
    full,
    not_member,
    already_online,
    already_offline,
    other_gateway_online,
    gateway_not_allowed,
    gateway_offline,
    gateway_same_lan,
    no_request,
    request_pending,
    already_attached,
    attach_needed,
    multiple_accounts,
    max_networks,
    suspended,
    max_memberships,
    approval_required,
    banned,
    locked,
    not_admin,
    item_not_found,
    item_denied,
    no_answer,
    offline,
};

struct net_result_row {
    uint8_t code;
    net_result meaning;
    // The command-line client's words for it.
    const char* text;
};

// Every code the table knows, in ascending order.
std::span<const net_result_row> net_result_rows();

// The row of `code`; null for a code that is not in the table.
const net_result_row* net_result_find(uint8_t code);
