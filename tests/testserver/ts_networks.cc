/*
 * Keeps the server's networks and turns requests and text commands into messages to deliver.
 * handle() parses a client's request, lets an on_ method check and apply it, and puts the reply
 * ahead of the messages the change causes; command() makes similar changes for a test without
 * asking for a member's rights. Members learn of a change through describe(), which writes a
 * network's state as one recipient may see it, so a change must be in place before tell_members()
 * runs. Clients that go online collect in came_online_ until take_came_online() fetches them.
 */
#include "testserver/ts_networks.h"

#include "client2/shared/server_msg_types.h"
#include "common/log.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Result codes of the replies.
enum : uint8_t {
    rc_ok = 1,
    rc_name_taken = 15,
    rc_no_network = 16,
    rc_not_owner = 17,
    rc_netop_no_network = 18,
    rc_denied = 19,
    rc_modify_no_network = 20,
    rc_is_owner = 21,
    rc_already_member = 22,
    rc_access_denied = 23,
    rc_bad_password = 24,
    rc_transfer_no_network = 26,
    rc_not_member = 27,
    rc_already_online = 28,
    rc_already_offline = 29,
    rc_request_pending = 165,
    rc_attach_needed = 167,
    rc_waiting_approval = 231,
    rc_malformed = 0xff,
};

constexpr uint32_t perm_admin = 0x218; // password, bits, join requests
constexpr uint32_t perm_online = 0x4;  // taking the network online, every member's
constexpr uint32_t bits_active = 0x2; // clear: the network is suspended
constexpr uint32_t bits_mesh = 0x4;   // clear: hub-and-spoke
constexpr uint32_t bits_encrypted = 0x8;
constexpr uint32_t bits_manual_approval = 0x40;
constexpr uint32_t bits_locked = 0x10;
// Set: a join must give the network's password; clear: any password does.
constexpr uint32_t bits_password = 0x20;
// What a member with the right to the bits changes: locked, password
// required, manual approval. The rest is the servers' to set.
constexpr uint32_t bits_access = 0x70;
constexpr uint32_t bits_roaming = 0x40000;
constexpr uint32_t mshp_spoke = 0x80;

// The create request's type and encryption bytes; 0 asks for the servers'
// default, an active mesh network with encryption on.
enum : uint8_t {
    create_default = 0,
    create_mesh = 1,
    create_hub_and_spoke = 2,
    create_encryption_on = 1,
    create_encryption_off = 2,
};

enum : uint8_t {
    op_online = 1,
    op_offline = 2,
    op_leave = 3,
    op_delete = 4,
};

// Layout shared by the sets in a description: the tag, an operation byte, then the ids. describe()
// uses 0x10 for the present members and online ids, and 0x20 for those that just left or went
// offline.
void put_set(bytes& m, uint8_t tag, uint8_t op, const std::set<std::string>& ids)
{
    msg_put_u8(m, tag);
    msg_put_u8(m, op);
    msg_write_string_set(m, ids);
}

bytes with_id(uint8_t type, const std::string& id)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_string(m, id);
    return m;
}

// The owner has the rights whatever its admin flag says, so the flag need not be set for it. A
// client that is no member has none.
bool rights(const ts_network& n, const std::string& client)
{
    auto it = n.members.find(client);
    return client == n.owner || (it != n.members.end() && it->second.admin);
}

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

} // namespace

ts_network* ts_networks::find(const std::string& id)
{
    auto it = networks.find(id);
    return it == networks.end() ? nullptr : &it->second;
}

// Matches the id as well as the name, so a client can join by id, and on_create() refuses a name
// that equals an existing network's id.
ts_network* ts_networks::find_by_name(const std::string& name)
{
    for (auto& [id, n] : networks)
        if (n.name == name || n.id == name)
            return &n;
    return nullptr;
}

// Written anew for each recipient, since the permissions, the spoke flag, the join requests and
// the member sets depend on `to`. `gone` and `offline` name what just changed; the sets after them
// give the state as it now is.
bytes ts_networks::describe(const ts_network& n, const std::string& to, const std::set<std::string>& gone,
                            const std::set<std::string>& offline) const
{
    const bool admin = rights(n, to);
    bytes m = with_id(msg_net_info, n.id);
    msg_put_u8(m, 143);
    msg_put_string(m, n.name);
    msg_put_u8(m, 1);
    msg_put_string(m, n.owner);
    msg_put_u8(m, 129);
    msg_put_u32(m, n.capacity);
    msg_put_u8(m, 133);
    msg_put_u32(m, n.bits);
    msg_put_u8(m, 134);
    // The owner and the admins read 0x21c, other members 0x4.
    msg_put_u32(m, (admin ? perm_admin : 0) | perm_online);
    // In a gateway network everybody but the owner, its gateway, is a
    // member from afar.
    msg_put_u8(m, 142);
    msg_put_u32(m, (n.bits & bits_roaming) && to != n.owner ? mshp_spoke : 0);
    // A client never finds its own id among the members, online or gone:
    // it is not its own peer.
    std::set<std::string> gone_others = gone, offline_others = offline;
    gone_others.erase(to);
    offline_others.erase(to);
    if (!gone_others.empty())
        put_set(m, 131, 0x20, gone_others);
    if (!offline_others.empty())
        put_set(m, 132, 0x20, offline_others);
    std::set<std::string> members, online, admins;
    for (const auto& [id, mb] : n.members) {
        members.insert(id);
        if (mb.online)
            online.insert(id);
        if (mb.admin)
            admins.insert(id);
    }
    members.erase(to);
    online.erase(to);
    put_set(m, 131, 0x10, members);
    put_set(m, 132, 0x10, online);
    // Unlike the member and online sets, this one keeps the recipient's own id when it is an
    // admin.
    put_set(m, 135, 0x00, admins);
    put_set(m, 137, 0x00, n.banned);
    // Pending requests go just to those who may decide them.
    if (admin)
        put_set(m, 141, 0x00, n.join_requests);
    // Carries the notice's revision but not its text; a member fetches the text with msg_t2_netw
    // and tag 140, answered in handle().
    msg_put_u8(m, 140);
    msg_put_u8(m, 0);
    msg_put_u32(m, n.notice_rev);
    msg_put_u32(m, 0);
    return m;
}

// Goes to those who are members now, so a client that was just removed gets no description;
// remove_member() sends it an eviction instead.
void ts_networks::tell_members(const ts_network& n, std::vector<ts_delivery>& out, const std::set<std::string>& gone,
                               const std::set<std::string>& offline) const
{
    for (const auto& [id, mb] : n.members)
        out.push_back({id, describe(n, id, gone, offline)});
}

void ts_networks::describe_all(const std::string& client, std::vector<ts_delivery>& out) const
{
    for (const auto& [id, n] : networks)
        if (n.members.count(client))
            out.push_back({client, describe(n, client)});
}

// Takes the client offline in each network where it is online, with the same messages as its own
// offline request. Its memberships stay.
void ts_networks::drop_client(const std::string& client, std::vector<ts_delivery>& out)
{
    for (auto& [id, n] : networks) {
        auto it = n.members.find(client);
        if (it != n.members.end() && it->second.online)
            set_online(n, client, false, out);
    }
}

// Hands the list over and leaves it empty, so each entry is reported once. A client that went
// online in two networks is listed twice.
std::vector<std::string> ts_networks::take_came_online()
{
    std::vector<std::string> out;
    out.swap(came_online_);
    return out;
}

// Callers check the membership first, because the [] below would add a missing client as a member.
// The client gets its status before the descriptions, which already show the new state.
void ts_networks::set_online(ts_network& n, const std::string& client, bool online, std::vector<ts_delivery>& out)
{
    ts_net_member& mb = n.members[client];
    mb.online = online;
    if (online)
        came_online_.push_back(client);
    bytes status = with_id(msg_t7_status, n.id);
    msg_put_u8(status, online ? 1 : 0);
    out.push_back({client, status});
    tell_members(n, out, {}, online ? std::set<std::string>{} : std::set<std::string>{client});
}

void ts_networks::remove_member(ts_network& n, const std::string& client, std::vector<ts_delivery>& out)
{
    // Erased first, so that the descriptions below no longer list the client. `client` must not
    // refer to the key stored in n.members: the erase would free it before its later uses.
    n.members.erase(client);
    out.push_back({client, with_id(msg_evicted, n.id)});
    tell_members(n, out, {client});
}

// Returns false for a type that is not a network request and then leaves `out` as it was.
// Otherwise `out` gains the reply and, after it, whatever the change sends.
bool ts_networks::handle(const std::string& from, const bytes& payload, std::vector<ts_delivery>& out)
{
    if (payload.empty())
        return false;
    const uint8_t type = uint8_t(payload[0]);
    parser p(payload);
    p.take(1);
    bytes reply;
    msg_put_u8(reply, type);
    // The reply goes before what the change tells the members.
    size_t at = out.size();
    out.push_back({from, {}});
    try {
        switch (type) {
        case msg_create:
            msg_put_u8(reply, on_create(from, p, out));
            break;
        case msg_join:
            msg_put_u8(reply, on_join(from, p, out));
            break;
        case msg_netop: {
            // on_netop() fills `op` while parsing, and the reply repeats it before the result
            // code.
            uint8_t op = 0;
            uint8_t rc = on_netop(from, p, op, out);
            msg_put_u8(reply, op);
            msg_put_u8(reply, rc);
            break;
        }
        case msg_modify:
            msg_put_u8(reply, on_modify(from, p, out));
            break;
        case msg_t2_netw: {
            std::string id = msg_get_string(p);
            uint8_t tag = msg_get_u8(p);
            p.expect_end();
            ts_network* n = find(id);
            msg_put_string(reply, id);
            // A client outside the network gets the same 0 as for an unknown id, so it cannot tell
            // the two cases apart.
            if (n && n->members.count(from) && tag == 140) {
                msg_put_u8(reply, rc_ok);
                msg_put_u8(reply, 140);
                msg_put_u8(reply, 1);
                msg_put_u32(reply, n->notice_rev);
                msg_put_u32(reply, 0);
                msg_put_string(reply, n->notice);
            } else {
                msg_put_u8(reply, 0);
            }
            break;
        }
        case msg_transfer_net_ownship: {
            std::string id = msg_get_string(p);
            p.expect_end();
            msg_put_string(reply, id);
            msg_put_u8(reply, on_transfer(from, id, out));
            break;
        }
        default:
            // Takes the placeholder back, so the caller does not deliver an empty message.
            out.pop_back();
            return false;
        }
    } catch (const parser::err&) {
        log_printf("tsv: malformed network request %u from [%s]\n", type, from.c_str());
        // Keeps the placeholder and drops anything queued after it. The on_ methods throw before
        // they change a network, so a malformed request leaves the networks as they were.
        out.resize(at + 1);
        reply.resize(1);
        // The error reply keeps the shape of a normal one: netop has an operation byte before the
        // code, and the next two types have an id string, sent empty here.
        if (type == msg_netop)
            msg_put_u8(reply, 0);
        if (type == msg_t2_netw || type == msg_transfer_net_ownship)
            msg_put_string(reply, "");
        msg_put_u8(reply, rc_malformed);
    }
    out[at].payload = reply;
    return true;
}

// Default type and encryption with a password give the bits 0x2 + 0x4 + 0x8 + 0x20 = 0x2e; a
// hub-and-spoke network without encryption or password has just 0x2.
uint8_t ts_networks::on_create(const std::string& from, parser& p, std::vector<ts_delivery>& out)
{
    std::string name = msg_get_string(p);
    const uint8_t type = msg_get_u8(p);
    const uint8_t encryption = msg_get_u8(p);
    std::string pass = msg_get_string(p);
    msg_get_u8(p);
    p.expect_end();
    // Values past the known choices count as malformed, so handle() answers 0xff instead of
    // creating a network of an unknown kind.
    if (type > create_hub_and_spoke || encryption > create_encryption_off)
        throw parser::err();
    if (unattached.count(from))
        return rc_attach_needed;
    if (name.empty() || find_by_name(name))
        return rc_name_taken;
    char id[16];
    // Builds the id from the counter: 1 gives "900-000-001" and 1234 gives "901-000-234".
    std::snprintf(id, sizeof id, "9%02u-000-%03u", (next_id_ / 1000) % 100, next_id_ % 1000);
    next_id_++;
    ts_network& n = networks[id];
    n.id = id;
    n.name = name;
    n.password = pass;
    n.owner = from;
    // A new network is active at once, as the servers make it: a network
    // with no bits would show suspended, hub-and-spoke and unencrypted. One
    // made with a password requires it, and its bits say so: Set Access
    // shows what the join check enforces.
    n.bits = bits_active | (type == create_hub_and_spoke ? 0 : bits_mesh)
             | (encryption == create_encryption_off ? 0 : bits_encrypted) | (pass.empty() ? 0 : bits_password);
    n.members[from] = {};
    tell_members(n, out);
    return rc_ok;
}

// The order of the checks decides the answer. A ban or a lock is reported before the password is
// looked at, and the password is checked before approval, so a wrong one never files a join
// request.
uint8_t ts_networks::on_join(const std::string& from, parser& p, std::vector<ts_delivery>& out)
{
    std::string name = msg_get_string(p);
    std::string pass = msg_get_string(p);
    const bool asks_approval = msg_get_u8(p) != 0;
    p.expect_end();
    ts_network* n = find_by_name(name);
    if (!n)
        return rc_no_network;
    if (n->members.count(from))
        return rc_already_member;
    if (n->banned.count(from) || (n->bits & bits_locked))
        return rc_access_denied;
    // The password counts only while the network requires one: an owner
    // who clears the bit opens the network to joins without it.
    if ((n->bits & bits_password) && pass != n->password)
        return rc_bad_password;
    if (n->bits & bits_manual_approval) {
        // Comes before the flag is looked at, so a client with a filed request gets this code for
        // a plain join too.
        if (n->join_requests.count(from))
            return rc_request_pending;
        // A plain join only learns that the network approves its members by
        // hand; the client files its request when the user asks it to, with
        // the flag.
        if (!asks_approval)
            return rc_waiting_approval;
        n->join_requests.insert(from);
        // The joiner is not a member yet, so it gets just the reply; the descriptions show the
        // request to the owner and the admins.
        tell_members(*n, out);
        return rc_waiting_approval;
    }
    n->members[from] = {};
    tell_members(*n, out);
    return rc_ok;
}

// Works on the sender's own membership, except for the delete, which ends the network for its
// members. `op` is set before the network is looked up, so the reply can repeat it on a refusal
// too.
uint8_t ts_networks::on_netop(const std::string& from, parser& p, uint8_t& op, std::vector<ts_delivery>& out)
{
    std::string id = msg_get_string(p);
    op = msg_get_u8(p);
    p.expect_end();
    ts_network* n = find(id);
    if (!n)
        return rc_netop_no_network;
    auto it = n->members.find(from);
    if (it == n->members.end())
        return rc_not_member;
    switch (op) {
    case op_online:
        if (it->second.online)
            return rc_already_online;
        set_online(*n, from, true, out);
        return rc_ok;
    case op_offline:
        if (!it->second.online)
            return rc_already_offline;
        set_online(*n, from, false, out);
        return rc_ok;
    case op_leave:
        // An owner cannot leave its network; it has to transfer it first or delete it.
        if (from == n->owner)
            return rc_is_owner;
        remove_member(*n, from, out);
        return rc_ok;
    case op_delete: {
        if (from != n->owner)
            return rc_not_owner;
        // The evictions, the owner's included, are queued before the erase, which destroys the
        // network that `n` and `it` point into.
        for (const auto& [mid, mb] : n->members)
            out.push_back({mid, with_id(msg_evicted, n->id)});
        networks.erase(id);
        return rc_ok;
    }
    default:
        return rc_malformed;
    }
}

// Changes the password (138) or the access bits (133), evicts a member (131) or decides a join
// request (141). Malformed input is thrown to handle(), and a well-formed request is checked for
// the network first and the sender's rights second.
uint8_t ts_networks::on_modify(const std::string& from, parser& p, std::vector<ts_delivery>& out)
{
    std::string id = msg_get_string(p);
    uint8_t sub = msg_get_u8(p);
    ts_network* n = find(id);
    // The request is read whole before it is judged.
    std::string pass, target;
    uint32_t bits = 0;
    uint8_t op = 0;
    if (sub == 138) {
        pass = msg_get_string(p);
    } else if (sub == 133) {
        bits = msg_get_u32(p);
    } else if (sub == 131 || sub == 141) {
        op = msg_get_u8(p);
        std::set<std::string> ids;
        msg_read_string_set(p, ids);
        // The request names one client; the set merges repeats, so the same id given twice still
        // counts as one.
        if (ids.size() != 1)
            throw parser::err();
        target = *ids.begin();
    } else {
        throw parser::err();
    }
    p.expect_end();
    if (!n)
        return rc_modify_no_network;
    if (!rights(*n, from))
        return rc_denied;
    switch (sub) {
    case 138:
        // Leaves bits_password alone and tells nobody: the description does not carry the
        // password. Whether joins need it is set through 133.
        n->password = pass;
        return rc_ok;
    case 133:
        // Only the access bits are a member's to change (the clients send
        // those alone): the network stays active, of its type, encrypted.
        n->bits = (n->bits & ~bits_access) | (bits & bits_access);
        // Example: a network with bits 0x0e and a request for 0x31 ends at 0x3e; the requested 0x1
        // lies outside the mask and is dropped.
        tell_members(*n, out);
        return rc_ok;
    case 131:
        if (op != 0x20)
            throw parser::err();
        if (!n->members.count(target))
            return rc_not_member;
        // Admins may evict as well, and this keeps them from removing the owner.
        if (target == n->owner)
            return rc_is_owner;
        remove_member(*n, target, out);
        return rc_ok;
    default: // 141
        // The request is used up either way: 0x21 makes the client a member, and any other
        // operation just drops it. Without a request nothing changes.
        if (!n->join_requests.erase(target))
            return rc_not_member;
        if (op == 0x21)
            n->members[target] = {};
        tell_members(*n, out);
        return rc_ok;
    }
}

// With the members a (owner), b and c, an admin c becomes the owner; if neither is an admin, the
// first one the loop meets does. The old owner stays a member, but keeps its rights only if its
// admin flag is set.
uint8_t ts_networks::on_transfer(const std::string& from, const std::string& id, std::vector<ts_delivery>& out)
{
    ts_network* n = find(id);
    if (!n)
        return rc_transfer_no_network;
    if (from != n->owner)
        return rc_not_owner;
    // To the first admin, else the first other member.
    std::string heir;
    for (const auto& [mid, mb] : n->members) {
        if (mid == from)
            continue;
        if (mb.admin) {
            heir = mid;
            break;
        }
        if (heir.empty())
            heir = mid;
    }
    // The owner is the sole member, so there is nobody to hand the network to.
    if (heir.empty())
        return rc_not_member;
    n->owner = heir;
    tell_members(*n, out);
    return rc_ok;
}

// The text commands of a test. Success ends in "ok"; a command with the wrong number of words
// mostly falls through to the unknown command error at the end. Changes that members can see queue
// the same messages as a client's request would.
std::string ts_networks::command(const std::vector<std::string>& w, std::vector<ts_delivery>& out)
{
    // Optional words read as empty when missing, so later code can use them without checking the
    // count.
    auto arg = [&w](size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (w.empty())
        return "error empty command\n";
    const std::string& cmd = w[0];
    if (cmd == "list") {
        std::string text;
        for (const auto& [id, n] : networks) {
            text += id + " " + n.name + " owner=" + n.owner + " bits=" + hex32(n.bits) + " members=";
            bool first = true;
            for (const auto& [mid, mb] : n.members) {
                text += (first ? "" : ",") + mid + (mb.admin ? "+admin" : "") + (mb.online ? "+online" : "");
                first = false;
            }
            text += "\n";
        }
        return text + "ok\n";
    }
    if (cmd == "add") {
        if (w.size() < 4 || networks.count(w[1]))
            return "error usage: add <id> <name> <owner> [password [bits]]\n";
        // Creates the network under the given id, past the counter and the name check of
        // on_create(). The bits are read as hex and default to 0, so a network added without them
        // lacks bits_active and bits_mesh.
        ts_network& n = networks[w[1]];
        n.id = w[1];
        n.name = w[2];
        n.owner = w[3];
        n.password = arg(4);
        // A network's kind (a gateway network, 40000) is known from its
        // first description on; a password given is required, as one given
        // to create is.
        n.bits = static_cast<uint32_t>(std::strtoul(arg(5).c_str(), nullptr, 16))
                 | (n.password.empty() ? 0 : bits_password);
        n.members[n.owner] = {};
        tell_members(n, out);
        return "ok\n";
    }
    if (cmd == "unattached" && (w.size() == 2 || (w.size() == 3 && (w[2] == "0" || w[2] == "1")))) {
        // Just "0" removes the client from the set; "1" or no third word adds it, and on_create()
        // then answers it with rc_attach_needed.
        if (arg(2) == "0")
            unattached.erase(w[1]);
        else
            unattached.insert(w[1]);
        return "ok\n";
    }
    // The commands from here on need an existing network, so a mistyped command with an unknown id
    // is reported as a missing network.
    ts_network* n = find(arg(1));
    if (!n)
        return "error no network [" + arg(1) + "]\n";
    if (cmd == "show") {
        std::string text = "id " + n->id + "\nname " + n->name + "\nowner " + n->owner + "\nbits "
                           + hex32(n->bits) + "\nnotice " + std::to_string(n->notice_rev) + " " + n->notice + "\n";
        for (const auto& [mid, mb] : n->members)
            text += "member " + mid + " admin=" + std::to_string(mb.admin) + " online=" + std::to_string(mb.online) + "\n";
        for (const std::string& j : n->join_requests)
            text += "join-request " + j + "\n";
        for (const std::string& b : n->banned)
            text += "banned " + b + "\n";
        return text + "ok\n";
    }
    if (cmd == "member" && w.size() >= 3) {
        // Adds the client if it is new, and otherwise sets its flag afresh: leaving out "admin"
        // takes the right away. The online state of an existing member is kept.
        n->members[w[2]].admin = arg(3) == "admin";
        tell_members(*n, out);
        return "ok\n";
    }
    if (cmd == "evict" && w.size() == 3) {
        if (!n->members.count(w[2]))
            return "error not a member\n";
        remove_member(*n, w[2], out);
        return "ok\n";
    }
    if (cmd == "online" && w.size() == 4 && n->members.count(w[2])) {
        // Does not check the current state as on_netop() does, so repeating the command sends the
        // messages again. Any word but "1" means offline.
        set_online(*n, w[2], w[3] == "1", out);
        return "ok\n";
    }
    if (cmd == "bits" && w.size() == 3) {
        // Replaces all the bits, also those that on_modify() protects, so a test can suspend a
        // network by leaving out 0x2.
        n->bits = static_cast<uint32_t>(std::strtoul(w[2].c_str(), nullptr, 16));
        tell_members(*n, out);
        return "ok\n";
    }
    if (cmd == "notice" && w.size() >= 3) {
        // The revision is decimal, unlike the bits. The words after it are joined with single
        // spaces, and without any the notice becomes empty.
        n->notice_rev = static_cast<uint32_t>(std::strtoul(w[2].c_str(), nullptr, 10));
        n->notice.clear();
        for (size_t i = 3; i < w.size(); i++)
            n->notice += (i > 3 ? " " : "") + w[i];
        tell_members(*n, out);
        return "ok\n";
    }
    // A client asks to join (the network's owner and admins see it in the
    // description), and the network gets a new name.
    if (cmd == "request" && w.size() == 3) {
        if (n->members.count(w[2]))
            return "error already a member\n";
        // Files the request without looking at the approval bit, the password or the bans that
        // on_join() checks; on_modify() can then accept or drop it.
        n->join_requests.insert(w[2]);
        tell_members(*n, out);
        return "ok\n";
    }
    if (cmd == "name" && w.size() >= 3) {
        n->name.clear();
        for (size_t i = 2; i < w.size(); i++)
            n->name += (i > 2 ? " " : "") + w[i];
        tell_members(*n, out);
        return "ok\n";
    }
    if (cmd == "forget" && w.size() == 2) {
        // Drops the network without a word to its members, unlike op_delete, which sends
        // evictions.
        networks.erase(w[1]);
        return "ok\n";
    }
    return "error unknown command [" + cmd + "]\n";
}
