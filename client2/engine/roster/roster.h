#pragma once

// The roster: the account's networks, the peers (every other client that
// shares a network with this one) and the members that pair them. It owns
// the peer map; the other parts find and walk peers through it and write
// only their own slice of a peer (the transport its tunnel and links, the
// virtual LAN its VPN fields). It keeps the records up to date from the
// servers' network descriptions and status messages, which the session
// hands it, and starts in the other parts what each step needs: the user
// interfaces' events, the peer's links and tunnel, its place in a VPN
// domain, its files.
//
// The files: roster.cc (finding, making and deleting networks, peers and
// members; the members' online standing; what the synchronisation left
// stale), roster_net_info.cc (the servers' network descriptions),
// roster_net_status.cc (notice, eviction, online status),
// roster_peer_info.cc (the servers' information about a peer). Loop thread
// only.

#include "client2/engine/roster/network.h"
#include "client2/engine/transport/drop_log.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/peer_directory.h"
#include "common/log.h"
#include "common/msg.h"
#include "common/refcnt.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

struct engine_ctx;

class roster final : public peer_directory {
public:
    explicit roster(engine_ctx& ctx);
    // The peers' links go through the transport before the peers do.
    ~roster();
    roster(const roster&) = delete;
    roster& operator=(const roster&) = delete;

    // ---- Peers ----------------------------------------------------------------

    // The peer with client id `id`, or null.
    peer* find_peer(const std::string& id) const override;
    // Calls f(peer&) for every peer in id order; f adds and removes none.
    template <class F>
    void for_each_peer(F&& f) const
    {
        for (const auto& [id, p] : peers_)
            f(*p);
    }
    void for_each_peer(const std::function<void(peer&)>& f) const override { for_each_peer<decltype(f)>(f); }
    size_t peer_count() const { return peers_.size(); }
    // The ids of the peers now, for walks whose steps may add or remove
    // peers: each id is looked up afresh.
    std::vector<std::string> peer_ids() const;
    // Finds peer `id`, or makes it (loads its stored nickname, asks the
    // servers for its information, places it in its VPN domain) and
    // announces it.
    peer* add_peer(const std::string& id, bool& created);
    // Files a peer made elsewhere under its id, replacing one there, with
    // none of add_peer's steps (benchmarks, fuzzers and test fixtures build
    // their peers themselves).
    void adopt_peer(ref_ptr<peer> p);
    // Deletes the peer: its memberships, its place in a VPN domain, its
    // settings file while the session is synchronised; announces it.
    void del_peer(peer* p);
    // Every peer goes at once, quietly, after its links: the engine's end
    // and the test fixtures.
    void clear_peers();
    // The user interfaces' view of a peer: every part that changes what the
    // peer's record shows marks it; the UI hub sends the record only for a
    // marked peer and takes the mark as it does (one mark, one record).
    void mark_changed(peer& p) override { p.changed_ = true; }
    bool is_changed(const peer& p) const { return p.changed_; }
    bool take_changed(peer& p) { return std::exchange(p.changed_, false); }

    // ---- Networks ---------------------------------------------------------------

    network* find_network(const std::string& id) const;
    // Calls f(network&) for every network in id order; f adds and removes
    // none.
    template <class F>
    void for_each_network(F&& f) const
    {
        for (const auto& [id, n] : networks_)
            f(*n);
    }
    size_t network_count() const { return networks_.size(); }
    // Finds network `id`, or makes it and announces it (`created` says which).
    network* add_network(const std::string& id, bool& created);
    // Adds or replaces network `id` as it stands (test fixtures).
    void add_network(const std::string& id, ref_ptr<network> net) { networks_[id] = std::move(net); }
    // Deletes the network, its members and the peers left in no network.
    void del_network(network* net);
    // The user interfaces' view of a network: whoever changes what its
    // record shows, or asks for it to be sent, marks it; set_network goes
    // out only for a marked network, and the mark stays once set.
    void mark_changed(network& n) { n.changed_ = true; }
    bool is_changed(const network& n) const { return n.changed_; }
    // Deletes every network and so every peer (going offline).
    void del_all_networks();
    // The members of `n` in client-id order, each with its peer; f adds and
    // removes none. A member's record is the roster's: other parts read it.
    // An entry without its peer is skipped (and logged).
    template <class F>
    void for_each_member(const network& n, F&& f) const
    {
        for (const auto& [id, m] : n.members)
            if (ASSERT(m && m->p))
                f(*m);
    }
    // The member of `n` with client id `id`, or null.
    member* find_member(const network& n, const std::string& id) const;
    size_t member_count(const network& n) const { return n.members.size(); }
    // True when the peer is an online member of an online network.
    bool peer_has_online_network(const peer& p) const override;
    // A spoke's gateway network lists its gateway first: whether that member
    // is online.
    bool gateway_online(const network& n) const;
    // The networks `p` is a member of, one member record each, in the order
    // it joined them; f adds and removes none.
    template <class F>
    void for_each_membership(const peer& p, F&& f) const
    {
        for (member* m : p.members)
            if (ASSERT(m && m->net))
                f(*m);
    }
    // The members of `p` in `n`: found, or made when `created` is given.
    member* add_member(network* n, peer* p, bool* created);
    // True when the peer is left in no network: the caller deletes it.
    bool del_member(member* m, bool announce);
    void on_member_online(member* m);
    void on_member_offline(member* m, bool keep_direct, bool report);
    void set_network_online(const std::string& id, bool online);
    // Going offline with the tunnels kept: every member goes offline, and
    // a peer left in no online network loses its links through the
    // servers.
    void members_offline_keeping_tunnels();
    // A go-online or go-offline request for the network leaves: it keeps
    // which one it tried and waits for the servers' status.
    void note_online_request(network& n, bool online);
    // Clears every network's waiting go-online request.
    void clear_online_pending();

    // ---- The synchronisation -------------------------------------------------

    // The synchronisation request goes out: every network is offline and
    // stale until the servers describe it again, and every member's peer
    // is marked; the servers' descriptions clear the marks of the peers
    // that still count.
    void mark_stale();
    // After the synchronisation reply: deletes the peers whose stale mark
    // stayed, then the networks still marked stale.
    void delete_stale_records();

    // ---- Server messages about networks (roster_net_info.cc,
    // roster_net_status.cc) -------------------------------------------------------

    void on_net_info(parser& p);
    void on_msg_t2_netw(parser& p);
    void on_evicted(parser& p);
    void on_msg_t7_status(parser& p);
    void on_msg_t23_msclient(parser& p);
    // The servers' information about peer `id` (roster_peer_info.cc), which
    // the session hands on from msg_t2_info.
    void on_peer_info(const std::string& id, parser& p);

    // A string set of msg_net_info with its operation byte.
    struct id_set_field {
        uint8_t op = 0;
        std::set<std::string> ids;
    };

private:
    void mark_dirty(network* n);
    member* find_member(network* n, peer* p) const;
    // Deletes the links of the peer's tunnel whose kind `drop` selects.
    void drop_links(peer* p, bool (*drop)(uint8_t kind));
    void net_info_members(network* n, const id_set_field& f);
    void net_info_online(network* n, const id_set_field& f);
    void net_info_admins(network* n, const id_set_field& f);
    void net_info_id_set(std::set<std::string>& set, const id_set_field& f);
    void net_info_notice(network* n, parser& p);

    engine_ctx& ctx_;
    std::map<std::string, ref_ptr<peer>> peers_;        // by client id
    std::map<std::string, ref_ptr<network>> networks_;  // by id
    std::set<std::string> stale_peers_;                 // marked by the synchronisation request
    drop_log drops_;                                    // what the roster drops of the servers' messages
};
