// libFuzzer target for the records that the engine's messages carry and
// the user interface reads (client2/shared): the first byte picks a
// record, the rest is read as one.
//
// The invariant: a record that reads is written so that it reads again,
// every byte taken, into a record that is written the same way. A field
// that the reader takes and the writer drops or changes, or a writer whose
// form its own reader refuses, breaks it.
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/engine_records_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/engine_records)

#include "client2/shared/chat_records.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/list_records.h"
#include "client2/shared/net_state.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_peer.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"

#include <new>

namespace {

template <class T, class Read, class Write>
void round_trip(const bytes& in, Read read, Write write)
{
    T first;
    try {
        parser p(in);
        read(p, first);
    } catch (const parser::err&) {
        return;
    }
    bytes once;
    write(once, first);
    T second;
    parser p(once);
    try {
        read(p, second);
    } catch (const parser::err&) {
        FUZZ_CHECK(!"a written record reads back");
    }
    FUZZ_CHECK(p.at_end());
    bytes twice;
    write(twice, second);
    FUZZ_CHECK(once == twice);
}

// Records whose reader takes a parser and a record, whose writer takes the
// output and the record.
#define RECORD(type, read, write)                                                                                    \
    [](const bytes& in) { round_trip<type>(in, read, write); }
#define PLAIN(type, name) RECORD(type, name##_read, [](bytes& o, const type& r) { name##_write(o, r); })

using runner = void (*)(const bytes&);
const runner records[] = {
    PLAIN(shared_peer, shared_peer),
    PLAIN(shared_member, shared_member),
    PLAIN(shared_network, shared_network),
    PLAIN(shared_state, shared_state),
    PLAIN(shared_config, shared_config),
    PLAIN(shared_peer_cfg, shared_peer_cfg),
    PLAIN(shared_link, shared_link),
    PLAIN(link_stats, link_stats),
    PLAIN(tunnel_stats, tunnel_stats),
    PLAIN(peer_info, peer_info),
    PLAIN(peer_key, peer_key),
    PLAIN(domain_info, domain_info),
    PLAIN(list_network_line, list_network_line),
    PLAIN(list_peer_line, list_peer_line),
    PLAIN(remote_test_rec, remote_test_rec),
    PLAIN(vpn_domain_cfg, vpn_domain_cfg),
    PLAIN(im_record, im_record),
    PLAIN(sm_record, sm_record),
    PLAIN(chat_log_entry, chat_log_entry),
    PLAIN(net_state_map, net_state_list),
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bytes in(reinterpret_cast<const char*>(data) + 1, size - 1);
    records[data[0] % (sizeof records / sizeof records[0])](in);
    return 0;
}
