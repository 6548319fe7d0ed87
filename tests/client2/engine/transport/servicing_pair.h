#pragma once

// Two engines whose transports run their own servicing, dispatch and
// keep-alives over real links on loopback (tunnel_pair.h), on a loop whose
// clock the test steps, so the exchanges' delays, the retransmissions and
// the keep-alive timelines run without waiting.

#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "support/log_capture.h"
#include "tunnel_pair.h"

#include <algorithm>
#include <cstring>

class servicing_pair : public tunnel_pair {
protected:
    static void SetUpTestSuite()
    {
        for (auto* k : {&key_a, &key_b})
            ASSERT_TRUE(rsa_generate_key(2048, k->first, k->second));
    }

    servicing_pair()
    {
        a.cfg.client_pub = key_a.first;
        a.cfg.client_priv = key_a.second;
        b.cfg.client_pub = key_b.first;
        b.cfg.client_priv = key_b.second;
    }

    tunnel& ta() { return a.other->tun; }
    tunnel& tb() { return b.other->tun; }
    struct link& la() { return *ta().links.at(0); }
    struct link& lb() { return *tb().links.at(0); }

    void settle()
    {
        size_t seen = SIZE_MAX;
        for (int quiet = 0; quiet < 2;) {
            loop.run_once(1);
            size_t now = ab.sizes.size() + ba.sizes.size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    void advance(int64_t ms)
    {
        while (ms > 0) {
            int64_t d = std::min<int64_t>(ms, 250);
            pair_clock_ms += d;
            ms -= d;
            settle();
        }
    }

    // Both sides keyed and authenticated by their own servicing.
    void link_and_key()
    {
        link_up();
        settle();
        advance(4000);
        ASSERT_EQ(ta().level, SA_level_auth);
        ASSERT_EQ(tb().level, SA_level_auth);
    }

    // Hands `payload` to a's dispatch on its link at `level`.
    void dispatch_a(const bytes& payload, uint32_t level)
    {
        bytes copy = payload;
        a.eng.tun().receiver().tunnel_dispatch(la(), level, reinterpret_cast<uint8_t*>(copy.data()), copy.size());
        settle();
    }

    // The payloads from a that passed b's receive path into its dispatch
    // (only a's answers travel while the clock stands still).
    uint64_t b_got() const { return b.received(); }

    static inline std::pair<rsa_pubkey, rsa_privkey> key_a, key_b;
};
