// The servers' description of a network (msg_net_info): sent for every
// network during the synchronisation and whenever something about one
// changes. After the network id comes any number of tagged fields, each
// applied as it is read; a field that cannot be read ends the session, with
// the fields before it kept.

#include "client2/engine/roster/roster.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/roster_server_cb.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_notice.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/roster/roster_vpn_cb.h"
#include "common/log.h"

#include <set>

namespace {

// Tags of the fields.
enum : uint8_t {
    tag_owner = 1,
    tag_capacity = 129,
    tag_members = 131,
    tag_online_members = 132,
    tag_bits = 133,
    tag_perm = 134,
    tag_admins = 135,
    tag_extra = 136,
    tag_banned = 137,
    tag_welcome = 139,
    // Also the item number net_info_notice passes to request_net_item when it needs the text.
    tag_notice = 140,
    tag_join_requests = 141,
    tag_mshp = 142,
    tag_name = 143,
    tag_owner_email = 144,
};

// The operation of a string set: the high four bits of its first byte.
enum : uint8_t {
    set_replace = 0x00,
    set_add = 0x10,
    set_del = 0x20,
};

// A different bit from NBIT_roaming (0x40000), which passes the mask.
constexpr uint32_t bits_cleared = 0x4000;  // never kept in `bits`
constexpr uint32_t perm_join_requests = 0x200;

// For the log only. The low four bits are masked off, so 0x21 shows as DEL, and an unknown
// operation gets a placeholder instead of stopping the read.
const char* op_name(uint8_t op)
{
    switch (op & 0xf0) {
    case set_replace:
        return "SET";
    case set_add:
        return "ADD";
    case set_del:
        return "DEL";
    default:
        return "?!";
    }
}

// Reads the operation byte, then the ids, in the order they arrive. The byte is kept whole because
// some callers also look at its low four bits; `what` serves the log alone.
roster::id_set_field read_set(parser& p, const char* what)
{
    roster::id_set_field f;
    f.op = msg_get_u8(p);
    msg_read_string_set(p, f.ids);
    log_printf("ses:   %s %d items, op %s\n", what, static_cast<int>(f.ids.size()), op_name(f.op));
    return f;
}

} // namespace

// Finds or makes the network, applies the fields to its record, then tells the user interfaces
// once and decides whether to ask for the network to go online.
void roster::on_net_info(parser& p)
{
    std::string id = msg_get_string(p);
    log_printf("ses: network info, [%s]\n", id.c_str());
    bool created = false;
    // The reference keeps the network alive if handling a field takes it out of the roster.
    // add_network also clears its stale mark, so delete_stale_records will spare it.
    ref_ptr<network> n(add_network(id, created));
    // For a network made by this message, the roaming domain needs both the bits and the mshp
    // word, which may come in either order: whichever field comes second triggers
    // update_roaming_domain.
    bool bits_seen = false;
    bool mshp_seen = false;
    // The state is checked before each field, since applying the last one may have ended the
    // session.
    while (!p.at_end() && ctx_.st.state >= STATE_sync) {
        uint8_t tag = msg_get_u8(p);
        switch (tag) {
        case tag_owner:
            n->rec.owner = msg_get_string(p);
            mark_dirty(n.get());
            log_printf("ses:   owner %s\n", n->rec.owner.c_str());
            break;
        case tag_capacity:
            n->rec.capacity = msg_get_u32(p);
            break;
        case tag_members:
            net_info_members(n.get(), read_set(p, "nodes"));
            break;
        case tag_online_members:
            net_info_online(n.get(), read_set(p, "peers"));
            break;
        case tag_bits:
            n->rec.bits = msg_get_u32(p) & ~bits_cleared;
            mark_dirty(n.get());
            log_printf("ses:   bits  %08x\n", n->rec.bits);
            if (created) {
                if (n->rec.bits & NBIT_roaming)
                    n->rec.vpn_domain = vpn_roaming_domain_name(id);
                bits_seen = true;
                if (mshp_seen)
                    ctx_.vpn_events.update_roaming_domain(n.get());
            }
            break;
        case tag_perm:
            n->rec.perm = msg_get_u32(p);
            mark_dirty(n.get());
            // Without this right the join requests already held are dropped, not just left to age.
            if (!(n->rec.perm & perm_join_requests))
                n->rec.join_requests.clear();
            log_printf("ses:   perm  %08x\n", n->rec.perm);
            break;
        case tag_admins:
            net_info_admins(n.get(), read_set(p, "admin"));
            break;
        case tag_extra:
            n->rec.extra = msg_get_u32(p);
            mark_dirty(n.get());
            break;
        case tag_banned:
            net_info_id_set(n->rec.banned, read_set(p, "ban"));
            mark_dirty(n.get());
            break;
        case tag_welcome:
            // This byte is not used, but it has to be read to bring the parser to the text.
            msg_get_u8(p);
            n->rec.welcome = msg_get_string(p);
            log_printf("ses:   welcome msg length %d\n", static_cast<int>(n->rec.welcome.size()));
            mark_dirty(n.get());
            break;
        case tag_notice:
            net_info_notice(n.get(), p);
            mark_dirty(n.get());
            break;
        case tag_join_requests:
            net_info_id_set(n->rec.join_requests, read_set(p, "jreqs"));
            mark_dirty(n.get());
            break;
        case tag_mshp:
            n->rec.mshp = msg_get_u32(p);
            mark_dirty(n.get());
            log_printf("ses:   mshp  %08x\n", n->rec.mshp);
            if (created) {
                mshp_seen = true;
                if (bits_seen)
                    ctx_.vpn_events.update_roaming_domain(n.get());
            }
            break;
        case tag_name:
            n->rec.name = msg_get_string(p);
            mark_dirty(n.get());
            log_printf("ses:   name %s\n", n->rec.name.c_str());
            break;
        case tag_owner_email:
            n->rec.owner_email = msg_get_string(p);
            log_printf("ses:   netw_own_email [%s]\n", n->rec.owner_email.c_str());
            break;
        default:
            // A field carries no length, so the start of the next one cannot be found after an
            // unknown tag.
            log_printf("ses: unknown field\n");
            throw parser::err();
        }
    }
    // A session that ended on the way may have taken the network.
    if (find_network(id) != n.get())
        return;
    ctx_.clients.ipc_set_network(n.get());
    // An update to a network already known, outside the synchronisation, leaves its online
    // standing alone; a new network, or any network during the synchronisation, goes on to the
    // choice below.
    if (!created && ctx_.st.state != STATE_sync)
        return;
    // The configured default counts only for a network without an entry in net_states. An entry
    // with wanted set and online clear, for example, sets try_online but sends no request,
    // whatever the default says.
    bool take_online = ctx_.cfg.new_nets_online;
    auto ns = ctx_.st.net_states.find(id);
    if (ns != ctx_.st.net_states.end()) {
        n->rec.try_online = ns->second.wanted;
        take_online = ns->second.online;
    }
    if (take_online)
        ctx_.roster_server.request_net_online(id);
}

// Applies ADD and DEL to the memberships, making peers as needed and deleting those left in no
// network.
void roster::net_info_members(network* n, const id_set_field& f)
{
    const uint8_t op = f.op & 0xf0;
    if (op == set_add) {
        for (const std::string& id : f.ids) {
            // The roster holds other clients only, so this client's own id never becomes a peer.
            if (id == ctx_.cfg.username)
                continue;
            bool made = false;
            peer* p = add_peer(id, made);
            // `made` is used twice: add_peer's answer is overwritten here, so below it speaks of
            // the member. Passing it is also what allows add_member to make one. A new member is
            // announced there, so only one that already existed is sent here.
            member* m = add_member(n, p, &made);
            if (m && !made)
                ctx_.clients.ipc_set_member(m);
        }
    } else if (op == set_del) {
        for (const std::string& id : f.ids) {
            if (!ASSERT(id != ctx_.cfg.username))
                continue;
            peer* p = find_peer(id);
            if (!ASSERT(p))
                continue;
            // With a null `created` this only looks the member up, and add_member still checks
            // that the network's list and the peer's agree.
            member* m = add_member(n, p, nullptr);
            if (!ASSERT(m))
                continue;
            // For a peer in two networks, the first DEL announces the lost membership and returns
            // false. The second returns true without announcing it, and del_peer tells the user
            // interfaces instead.
            if (del_member(m, true))
                del_peer(p);
        }
    }
    // SET is read and logged only: whether it replaces the members is the
    // servers' to say, and they send ADD and DEL.
}

// Makes no peers or members: an id must already have been added by a members field, which may come
// earlier in the same message. SET is ignored.
void roster::net_info_online(network* n, const id_set_field& f)
{
    const uint8_t op = f.op & 0xf0;
    if (op != set_add && op != set_del)
        return;
    for (const std::string& id : f.ids) {
        peer* p = find_peer(id);
        if (!ASSERT(p))
            continue;
        member* m = add_member(n, p, nullptr);
        if (!ASSERT(m))
            continue;
        // The low four bits of the operation matter only for DEL. If the peer is left in no online
        // network, 0x21 drops just its server links, while 0x20 drops all of them.
        if (op == set_add)
            on_member_online(m);
        else
            on_member_offline(m, (f.op & 0x0f) != 0, true);
    }
}

// SET walks the network's members rather than the ids, so those not named lose the mark: with
// members a and b, SET {b, c} clears a, marks b and passes over c. ADD and DEL touch only the
// members they name.
void roster::net_info_admins(network* n, const id_set_field& f)
{
    const uint8_t op = f.op & 0xf0;
    if (op == set_replace) {
        for (auto& [id, m] : n->members) {
            if (!ASSERT(m))
                continue;
            m->rec.admin = f.ids.count(id) ? 1 : 0;
            ctx_.clients.ipc_set_member(m.get());
        }
    } else if (op == set_add || op == set_del) {
        for (const std::string& id : f.ids) {
            peer* p = find_peer(id);
            if (!ASSERT(p))
                continue;
            member* m = add_member(n, p, nullptr);
            if (!ASSERT(m))
                continue;
            m->rec.admin = op == set_add ? 1 : 0;
            ctx_.clients.ipc_set_member(m);
        }
    }
}

// Serves the banned ids and the join requests. These are plain ids, so none needs a peer or a
// member here. SET empties the set and then inserts, so an empty SET just clears it.
void roster::net_info_id_set(std::set<std::string>& set, const id_set_field& f)
{
    // The whole operation byte counts here, its flags too.
    if (f.op == set_replace)
        set.clear();
    for (const std::string& id : f.ids) {
        if (!ASSERT(id != ctx_.cfg.username))
            continue;
        if (f.op == set_del)
            set.erase(id);
        else
            set.insert(id);
    }
}

// The notice comes either with its text or as a revision alone; in the second case the text is
// taken from the stored copy or asked for.
void roster::net_info_notice(network* n, parser& p)
{
    const uint8_t flag = msg_get_u8(p) ? 1 : 0;
    const uint32_t rev = msg_get_u32(p);
    // Read and dropped, to reach the text that may follow.
    msg_get_u32(p);
    std::string text;
    if (flag)
        text = msg_get_string(p);
    n->rec.notice_rev = rev;
    log_printf("ses:   notice %d, rev %08X, length %d\n", flag, rev, static_cast<int>(text.size()));
    if (flag) {
        n->rec.notice = text;
        // Kept on disk so that a later message with only the revision can be met without asking
        // the servers.
        engine_notice_store(ctx_.cfg, n->rec.id, rev, text);
        return;
    }
    n->rec.notice.clear();
    // Revision 0 without a text means there is no notice to look for, so the record stays empty.
    if (rev == 0)
        return;
    uint32_t stored_rev = 0;
    std::string stored;
    // A stored copy at least as new as the announced revision will do: with 7 stored, 5 or 7 is
    // met from the store, while 8 is requested and the notice stays empty meanwhile.
    if (engine_notice_load(ctx_.cfg, n->rec.id, stored_rev, stored) && stored_rev >= rev)
        n->rec.notice = stored;
    else
        ctx_.roster_server.request_net_item(n->rec.id, tag_notice);
}
