// libFuzzer target for the tunnel key exchange (client2/engine/transport,
// tun_exchange*.cc): exchange, authentication and option frames from a peer
// that the input plays, to an engine that answers them and, when the first
// byte's bit 0 says so, has started an exchange of its own first. Bit 1
// picks the password method over the RSA one. The rest is frames, each a
// length byte and its bytes, whose first byte is turned into one of the
// three frame types (0xC1 to 0xC3) and whose level (no SA, link SA, keyed)
// the length byte's top bits pick; between frames the clock moves, so the
// resend timer runs and the tunnel's servicing starts the exchanges it
// would (a key exchange after its delay, authentication once keyed).
//
// The invariants after every frame: the inbound and outbound SA slots are
// filled in pairs, as an exchange installs them, and the tunnel never
// reaches the authenticated level, since the input can prove no identity
// (it has neither the password nor a key whose signature it could make).
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/engine/key_exchange_fuzz -max_total_time=300

#include "fuzz_side.h"

#include "client2/engine/transport/tun_exchange.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "crypto/rsa.h"

#include <vector>

namespace {

struct world_t {
    world_t() { rsa_generate_key(2048, side.cfg.client_pub, side.cfg.client_priv); }
    evl loop{fuzz_clock::make()};
    fuzz_side<peer_transport> side{(loop.init(), loop), "100-000-002"};
};


void check(const tunnel& t)
{
    FUZZ_CHECK(bool(t.sec_i.c) == bool(t.sec_o.c));
    FUZZ_CHECK(bool(t.sec_i.n) == bool(t.sec_o.n));
    FUZZ_CHECK(t.level < SA_level_auth);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<world_t>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    world_t& w = fuzz_world<world_t>();
    shared_peer_cfg& pc = w.side.cfg.peer_defaults;
    pc.auth_type = (data[0] & 2) ? XHG_auth_pass : XHG_auth_rsa;
    pc.auth_pass = "fuzz-secret";
    peer* p = w.side.add_peer("100-000-001");
    struct link* l = w.side.add_link(*p, LINK_T_direct, 0xB1, 0xA1);
    tunnel& t = p->tun;
    if (data[0] & 1)
        t.xhg.start(MSG_tun_ke);
    static const uint32_t levels[4] = {SA_level_none, SA_level_link, SA_level_keyed, SA_level_keyed};
    std::vector<uint8_t> frame;
    for (size_t at = 1; at < size && l->t;) {
        const uint8_t head = data[at++];
        const size_t n = std::min<size_t>(head & 0x3F, size - at);
        frame.assign(data + at, data + at + n);
        at += n;
        if (frame.empty())
            frame.push_back(0);
        frame[0] = uint8_t(MSG_tun_ke + frame[0] % 3);
        w.side.tun.receiver().tunnel_dispatch(*l, levels[head >> 6], frame.data(), frame.size());
        check(t);
        fuzz_step(w.loop, 300);
        check(t);
    }
    w.side.clear();
    return 0;
}
