#pragma once

// What the engine's parts tell the user-interface clients: a record that
// changed or went (the state, the settings, a network, a peer, a member, a
// VPN domain), chat and system messages, the report of a remote test, and
// the answer to a client's request. The UI hub (ipc/ipc_hub.h) is the one
// form and sends each to the clients that take it; the parts below it reach
// it as the context's `clients`. Loop thread only.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>

class ipc_peer;
struct im_record;
struct member;
struct network;
struct peer;
struct sm_record;
class vpn_domain;

class client_events {
public:
    // Events between begin and end reach the clients as one batch; batches
    // nest.
    virtual void ipc_batch_begin() = 0;
    virtual void ipc_batch_end() = 0;
    // `client`: to that client only (null: to every ready one); `except`:
    // to every ready client but that one.
    virtual void ipc_set_state() = 0;
    virtual void ipc_set_config(ipc_peer* except = nullptr) = 0;
    virtual void ipc_set_network(network* net, ipc_peer* client = nullptr) = 0;
    virtual void ipc_del_network(network* net) = 0;
    virtual void ipc_set_peer(peer* p, ipc_peer* client = nullptr) = 0;
    virtual void ipc_del_peer(peer* p) = 0;
    virtual void ipc_set_member(member* m, ipc_peer* client = nullptr) = 0;
    virtual void ipc_del_member(member* m) = 0;
    virtual void ipc_set_domain(vpn_domain* d, ipc_peer* client = nullptr) = 0;
    virtual void ipc_del_domain(vpn_domain* d) = 0;
    // A chat line (of a network's chat, or a peer's when `net` is null)
    // or a system message for the user interfaces: the hub keeps it until
    // one of them says it has kept it (ipc/chat_outbox.h), whether or not
    // one is connected.
    virtual void ipc_im_message(network* net, const im_record& msg) = 0;
    virtual void ipc_im_typing(peer* p) = 0;
    virtual void ipc_sm_message(const sm_record& msg) = 0;
    // The bytes of the chat lines and system messages that the engine
    // holds for the user interfaces: every line of the hub's store that no
    // interface has receipted yet (ipc/chat_outbox.h). Chat.KeptMiB bounds
    // them.
    virtual size_t kept_bytes() const = 0;
    // The most one chat line adds to kept_bytes() beyond its text, with its
    // sender's and target's ids of `ids` bytes together.
    virtual size_t kept_line_extra(size_t ids) const = 0;
    // Brings every line held for the user interfaces to the disk, before
    // a text is answered kept to its sender; false when they are not
    // there (the engine's file of them cannot be written).
    virtual bool keep_lines() = 0;
    virtual void ipc_attach_needed(ipc_peer* client = nullptr) = 0;
    // To one client unless it is dead, or to every ready client.
    virtual void ipc_send_one_or_all(const bytes& msg, ipc_peer* client) = 0;
    // The connected client numbered `id`, or null.
    virtual ipc_peer* find_client(uint32_t id) const = 0;
    // The peer's part of a remote test reported back: for the client that
    // runs the test, if one still does.
    virtual void remote_test_result(const bytes& report) = 0;

protected:
    ~client_events() = default;
};
