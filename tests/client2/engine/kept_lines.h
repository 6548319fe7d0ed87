#pragma once

// What the engine's UI hub keeps for the user interfaces until one sends a
// receipt (client2/engine/ipc/chat_outbox.h), read back from the events it
// holds: the chat lines of one chat, and the system messages, oldest first.

#include "client2/engine/ipc/chat_outbox.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "common/msg.h"

#include <string>
#include <vector>

inline std::vector<im_record> kept_chat(const ipc_hub& hub, const std::string& id, bool to_network = false)
{
    std::vector<im_record> out;
    const chat_outbox& box = hub.outbox();
    for (uint64_t seq = box.first(); seq < box.next(); seq = box.next_kept(seq + 1)) {
        const bytes& m = *box.find(seq);
        if (uint8_t(m[0]) != IPC_ev_im_message)
            continue;
        parser p(m);
        p.take(1 + 16);
        const std::string target = msg_get_string(p);
        const bool net = msg_get_u8(p) != 0;
        im_record r;
        im_record_read(p, r);
        if (target == id && net == to_network)
            out.push_back(std::move(r));
    }
    return out;
}

inline std::vector<sm_record> kept_system(const ipc_hub& hub)
{
    std::vector<sm_record> out;
    const chat_outbox& box = hub.outbox();
    for (uint64_t seq = box.first(); seq < box.next(); seq = box.next_kept(seq + 1)) {
        const bytes& m = *box.find(seq);
        if (uint8_t(m[0]) != IPC_sm_message)
            continue;
        parser p(m);
        p.take(1 + 16);
        sm_record r;
        sm_record_read(p, r);
        out.push_back(std::move(r));
    }
    return out;
}
