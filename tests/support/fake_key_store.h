#pragma once

// The engine's store of peer keys as the user interface sees it: answers
// enum_peer_keys by index and get_peer_key by id, as the engine does (ids
// in byte order, result 3 and no record for an id it does not hold), to the
// messages a `ui` sent on its recording link. Tests pick when the answers
// go out, and in which order.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_key.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "common/msg.h"
#include "crypto/bignum.h"

#include <map>
#include <string>
#include <vector>

struct fake_key_store {
    std::map<std::string, peer_key> keys;

    // A key whose modulus is made from `seed`, so each one has its own
    // fingerprint.
    static peer_key key_of(uint32_t seed, uint8_t trust = 1)
    {
        peer_key k;
        const uint8_t n[5] = {0xC1, uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), uint8_t(seed)};
        bn_from_bytes(k.key.n, n, sizeof n);
        const uint8_t e[3] = {1, 0, 1};
        bn_from_bytes(k.key.e, e, sizeof e);
        k.stamp = 1000 + seed;
        k.trust = trust;
        k.trust_time = 2000 + seed;
        return k;
    }

    // The engine's answer to one request (type byte first), or empty for
    // other messages.
    bytes answer(const bytes& request) const
    {
        parser p(request);
        const uint8_t type = msg_get_u8(p);
        bytes m(1, char(type));
        if (type == IPC_enum_peer_keys) {
            const uint32_t first = msg_get_u32(p);
            const uint32_t count = msg_get_u32(p);
            msg_put_u8(m, IPCR_ok);
            msg_put_u32(m, first);
            std::vector<std::string> ids;
            auto it = keys.begin();
            for (uint32_t i = 0; i < first && it != keys.end(); ++i)
                ++it;
            for (; it != keys.end() && ids.size() < count; ++it)
                ids.push_back(it->first);
            put_len(m, uint32_t(ids.size()));
            for (const std::string& id : ids)
                msg_put_string(m, id);
        } else if (type == IPC_get_peer_key) {
            const std::string id = msg_get_string(p);
            auto it = keys.find(id);
            msg_put_u8(m, it == keys.end() ? 3 : IPCR_ok);
            msg_put_string(m, id);
            if (it != keys.end())
                peer_key_write(m, it->second);
        } else {
            return {};
        }
        return m;
    }

    // Answers, in order, every request sent since `done` (which moves on);
    // requests sent by those answers wait for the next call.
    void answer_sent(ui& u, const std::vector<bytes>& sent, size_t& done) const
    {
        const size_t end = sent.size();
        for (; done < end; ++done) {
            bytes a = answer(sent[done]);
            if (!a.empty())
                ui_ipc_dispatch(u, a);
        }
    }
};
