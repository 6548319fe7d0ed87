#pragma once

// The test control server's model of the account's networks: each network
// with its name, password, owner, attribute bits, members (admin and online
// flags), join requests, ban list and notice. It answers the network
// requests of the clients (create 6, join 9, netop 10, modify 7, notice
// fetch 30, ownership transfer 74), checks the rights itself (the owner and
// the admins hold perm 0x218: password 0x8, bits 0x10, join requests
// 0x200; only they evict and decide join requests) and tells every member
// of a network about each change with a network description (16), the
// member whose online state changed with 40 and an evicted or removed
// member with 18. A client whose session ends goes offline in every
// network, as the servers take a client that is gone offline.
//
// The model knows clients by their client id only: it returns what is to
// be sent to whom, and the server delivers it to that client's
// connections. A test reads and changes the model through `command`.

#include "common/msg.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ts_net_member {
    bool admin = false;
    bool online = false; // the member took the network online
};

struct ts_network {
    std::string id;
    std::string name;
    std::string password;
    std::string owner;
    // 0x2 active, 0x4 mesh, 0x8 encrypted, 0x10 locked, 0x40 join requests
    // approved by hand; a created network starts active, mesh, encrypted.
    uint32_t bits = 0;
    uint32_t capacity = 5; // members the network may hold, its owner counted
    std::map<std::string, ts_net_member> members; // by client id; the owner too
    std::set<std::string> join_requests;
    std::set<std::string> banned;
    uint32_t notice_rev = 0;
    std::string notice;
};

// One message for one client.
struct ts_delivery {
    std::string to;
    bytes payload;
};

class ts_networks {
public:
    // The answer to a message of `from` and the messages it causes; false
    // when the message is not one of the model's (nothing is added).
    // A malformed request is answered with code 0xff.
    bool handle(const std::string& from, const bytes& payload, std::vector<ts_delivery>& out);
    // The descriptions of every network of `client`, as the servers send
    // them before the synchronisation reply.
    void describe_all(const std::string& client, std::vector<ts_delivery>& out) const;
    // The session of `client` ended: it goes offline in every network it
    // was online in, and the other members are told.
    void drop_client(const std::string& client, std::vector<ts_delivery>& out);
    // The clients that went online in a network since the last call, in
    // that order (the broker hands them connection data).
    std::vector<std::string> take_came_online();

    // A control command, as words; the answer is zero or more lines and
    // then "ok" or "error <why>", each ending in a line feed. Commands:
    //   list                         one line per network
    //   show <id>                    the network, one field a line
    //   add <id> <name> <owner> [password]   a network owned by <owner>
    //   member <id> <client> [admin]         adds a member
    //   evict <id> <client>          removes a member (18 to it)
    //   online <id> <client> 0|1     sets a member's online state
    //   bits <id> <hex>              sets the network's bits
    //   notice <id> <rev> <text...>  sets the notice
    //   request <id> <client>        <client> asks to join
    //   name <id> <name...>          renames the network
    //   forget <id>                  drops the network from the model without telling anyone
    //   unattached <client> [0|1]    marks the client's account as not attached
    //                                (1, the default) or attached (0): a create
    //                                from an unattached one is answered 167
    // Changes are told to the members as the clients' own requests would.
    std::string command(const std::vector<std::string>& words, std::vector<ts_delivery>& out);

    std::map<std::string, ts_network> networks; // by id
    // Clients whose account is not attached: they must attach before they
    // create a network.
    std::set<std::string> unattached;

private:
    ts_network* find(const std::string& id);
    ts_network* find_by_name(const std::string& name);
    // The description of `n` as `to` sees it; `gone` and `offline` are ids
    // to announce as removed members and members gone offline.
    bytes describe(const ts_network& n, const std::string& to, const std::set<std::string>& gone = {},
                   const std::set<std::string>& offline = {}) const;
    // Sends the description to every member and to the `extra` ids.
    void tell_members(const ts_network& n, std::vector<ts_delivery>& out, const std::set<std::string>& gone = {},
                      const std::set<std::string>& offline = {}) const;
    void set_online(ts_network& n, const std::string& client, bool online, std::vector<ts_delivery>& out);
    void remove_member(ts_network& n, const std::string& client, std::vector<ts_delivery>& out);
    uint8_t on_create(const std::string& from, parser& p, std::vector<ts_delivery>& out);
    uint8_t on_join(const std::string& from, parser& p, std::vector<ts_delivery>& out);
    uint8_t on_netop(const std::string& from, parser& p, uint8_t& op, std::vector<ts_delivery>& out);
    uint8_t on_modify(const std::string& from, parser& p, std::vector<ts_delivery>& out);
    uint8_t on_transfer(const std::string& from, const std::string& id, std::vector<ts_delivery>& out);

    uint32_t next_id_ = 1;
    std::vector<std::string> came_online_;
};
