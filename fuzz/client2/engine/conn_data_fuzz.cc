// libFuzzer target for the servers' messages about peers and links
// (client2/engine/transport: transport_conn_data.cc, transport_mobile.cc,
// transport_server_links.cc; the session's session_client_info.cc and the
// roster's roster_peer_info.cc for peer information): connection data (28, 48,
// 56), rebuild answers and drop orders (44, 68), packets of server and
// mobile links (57, 72), mobile links and address requests (71, 70), peer
// information (29), link statistics (76) and VPN filters (79), to an engine
// that knows three peers (100-000-001 current, 100-000-002 legacy,
// 100-000-003 mobile). The input is messages, each a type byte (taken
// modulo the twelve), a length byte and that many bytes; a malformed one
// throws parser::err, which ends the session in the engine and here only
// that message.
//
// The invariant after every message: every entry of the link-id map is a
// link that sits in the tunnel of a peer the engine knows, and every link
// of a tunnel points back at it.
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/engine/conn_data_fuzz -dict=fuzz/client2/engine/conn_data.dict
//        -max_total_time=300

#include "fuzz_side.h"

#include <algorithm>

namespace {

// Null: peer information, which goes to the session.
using handler = void (server_links::*)(parser&);
const handler handlers[] = {
    &server_links::on_msg_t2_peer,        &server_links::on_msg_t15_peer,
    &server_links::on_msg_t18_peer,       &server_links::on_msg_t13_tun,
    &server_links::on_msg_t24_drop_tun,   &server_links::on_server_link_packet,
    &server_links::on_mobile_link_frame,  &server_links::on_mobile_links,
    &server_links::on_mobile_vpn_ip_request, nullptr,
    &server_links::on_msg_t27_tun_stat,   &server_links::on_vpn_filter,
};

struct world_t {
    evl loop{fuzz_clock::make()};
    fuzz_side<peer_transport> side{(loop.init(), loop), "100-000-009"};
};


void check(engine& eng)
{
    eng.tun().for_each_link([&](struct link& l) {
        FUZZ_CHECK(l.t != nullptr);
        const auto& links = l.t->links;
        FUZZ_CHECK(std::find_if(links.begin(), links.end(), [&](const auto& x) { return x.get() == &l; })
                   != links.end());
        FUZZ_CHECK(eng.ros().find_peer(l.t->owner.id) == &l.t->owner);
    });
    eng.ros().for_each_peer([](peer& p) {
        for (const auto& l : p.tun.links)
            FUZZ_CHECK(l->t == &p.tun);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<world_t>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    world_t& w = fuzz_world<world_t>();
    w.side.add_peer("100-000-001", PBIT_current);
    w.side.add_peer("100-000-002", 0);
    w.side.add_peer("100-000-003", PBIT_mobile);
    for (size_t at = 0; at + 2 <= size;) {
        const handler h = handlers[data[at] % (sizeof handlers / sizeof handlers[0])];
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        bytes body(reinterpret_cast<const char*>(data + at + 2), n);
        at += 2 + n;
        try {
            parser p(body);
            if (h)
                (w.side.tun.servers().*h)(p);
            else
                w.side.eng.ses().login().on_msg_t2_info(p);
        } catch (const parser::err&) {
        }
        check(w.side.eng);
    }
    w.side.clear();
    return 0;
}
