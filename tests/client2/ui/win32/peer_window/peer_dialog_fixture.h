#pragma once

// The peer dialogs' tests: a `ui` on the recording link with model peers,
// the engine's key answers and events written as the engine writes them
// and applied through the dispatcher, and the requests read back.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_key.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "support/ui_fixture.h"

#include <openssl/bn.h>

#include <string>

struct peer_dialog_fixture : ui_fixture {
    // Applies one engine message.
    void engine(const bytes& m) { ui_ipc_dispatch(u, m); }

    void get_peer_key_answer(uint8_t rc, const std::string& id, const peer_key& rec = {})
    {
        bytes m(1, char(IPC_get_peer_key));
        msg_put_u8(m, rc);
        msg_put_string(m, id);
        if (rc == IPCR_ok)
            peer_key_write(m, rec);
        engine(m);
    }
    void set_peer_key_answer(uint8_t rc, const std::string& id)
    {
        bytes m(1, char(IPC_set_peer_key));
        msg_put_u8(m, rc);
        msg_put_string(m, id);
        engine(m);
    }
    void ev_set_peer_key(const std::string& id, const peer_key& rec)
    {
        bytes m(1, char(IPC_ev_set_peer_key));
        msg_put_string(m, id);
        peer_key_write(m, rec);
        engine(m);
    }
    void ev_del_peer_key(const std::string& id)
    {
        bytes m(1, char(IPC_ev_del_peer_key));
        msg_put_string(m, id);
        engine(m);
    }
    void del_peer(const std::string& id)
    {
        bytes m(1, char(IPC_del_peer));
        msg_put_string(m, id);
        engine(m);
    }

    // A set_peer_key request's peer id and record.
    static peer_key read_set_peer_key(const bytes& m, std::string& id)
    {
        parser p(m);
        p.take(1);
        id = msg_get_string(p);
        peer_key rec;
        peer_key_read(p, rec);
        p.expect_end();
        return rec;
    }
};

// A key record with modulus `n`.
inline peer_key key_rec(unsigned long n, uint32_t stamp = 0, uint8_t trust = 1, uint32_t trust_time = 0)
{
    peer_key r;
    BN_set_word(r.key.n.get(), n);
    BN_set_word(r.key.e.get(), 65537);
    r.stamp = stamp;
    r.trust = trust;
    r.trust_time = trust_time;
    return r;
}
