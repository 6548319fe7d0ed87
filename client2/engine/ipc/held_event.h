#pragma once

// A chat line or a system message on its way to the user interfaces: what
// the engine sends them unasked and must not lose. The hub makes one per
// message and queues it with every interface that takes such messages
// (ipc_peer::queue_held); each writes it when its pipe has drained, so the
// message is either in the client's socket whole or still queued. The hub
// keeps it for the next interface, as it keeps one that no interface was
// there to take (the roster's kept lines of the peer or the network, the
// state's pending system messages), when the last client that held it let
// it go without any having written it: a client that ended, or one that
// fell too far behind. Loop thread only.

#include "client2/shared/chat_records.h"
#include "common/msg.h"
#include "common/refcnt.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct held_event : ref_counted {
    enum class kind : uint8_t { peer_chat, network_chat, system };

    static ref_ptr<held_event> chat(bool to_network, const std::string& target, const im_record& rec);
    static ref_ptr<held_event> system_message(const sm_record& rec);

    // The event as the clients get it (IPC_ev_im_message, IPC_sm_message),
    // with room for the framing's length behind it.
    bytes message() const;

    kind what = kind::peer_chat;
    std::string target; // the peer's or the network's id
    im_record im;
    sm_record sm;
    size_t size = 0;      // of message()
    uint32_t holders = 0; // clients whose queue holds it, and the hub while it hands it out
    bool written = false; // a client's socket took it whole
};
