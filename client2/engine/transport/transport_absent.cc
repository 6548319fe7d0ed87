// The peer transport (peers, tunnels, links, remote tests and port mapping)
// is not built yet: each operation logs once that it is missing and
// reports failure.

#include "client2/engine/transport/peer_transport.h"

#include "common/log.h"

void peer_transport_absent::missing(const char* what)
{
    if (logged_.insert(what).second)
        log_printf("tun: %s is not built\n", what);
}


void peer_transport_absent::on_mobile_vpn_ip_request(parser&) { missing("msg_mobile_vpn_ip"); }
void peer_transport_absent::on_mobile_links(parser&) { missing("msg_mobile_links"); }
void peer_transport_absent::on_mobile_link_frame(parser&) { missing("msg_mobile_pkt"); }

remote_test_base* peer_transport_absent::test_packet_create(remote_test_cb*, const bytes&)
{
    missing("the remote test");
    return nullptr;
}

bool peer_transport_absent::remote_test_start(remote_test_base*)
{
    missing("the remote test");
    return false;
}

