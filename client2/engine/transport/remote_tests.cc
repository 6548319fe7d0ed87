// The UDP probe tests as the transport keeps them, and the test payloads
// of the tunnels (see remote_tests.h).

#include "client2/engine/transport/remote_tests.h"

#include "client2/engine/client_events.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/test_packet.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "common/log.h"

#include <utility>

remote_tests::~remote_tests()
{
    // Walks a copy, so that a test may take itself out of tests_ through test_gone() during the
    // loop.
    for (test_packet* t : std::set<test_packet*>(tests_))
        t->abandon();
}

remote_test_base* remote_tests::test_packet_create(remote_test_cb* cb, const bytes& description)
{
    // The test's constructor parses the description, so a malformed one surfaces here as an
    // exception and becomes null.
    try {
        return new test_packet(tr_, cb, description);
    } catch (const parser::err&) {
        log_printf("ses: malformed remote test parameters\n");
        return nullptr;
    }
}

bool remote_tests::remote_test_start(remote_test_base* test)
{
    if (!test)
        return false;
    test->start();
    return true;
}

// Needs a current test; remote_test_claims() checks for one before it calls.
bool remote_tests::current_claims(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len)
{
    return current_->on_tap_packet(src, src_port, packet, len);
}

void remote_tests::test_made(test_packet* t)
{
    tests_.insert(t);
    current_ = t;
}

void remote_tests::test_gone(test_packet* t)
{
    tests_.erase(t);
    // An older test that still lives does not become current again: packets are offered to no test
    // until the next test_made().
    if (current_ == t)
        current_ = nullptr;
}

void remote_tests::on_test_versions(peer& p, bool query, const uint8_t* payload, size_t len)
{
    if (len < 3)
        return;
    // Parsed into a local set first, so a malformed payload leaves the peer's known versions as
    // they were.
    std::set<uint16_t> got;
    try {
        parser r(payload + 1, len - 1);
        msg_read_u16_set(r, got);
    } catch (const parser::err&) {
        return;
    }
    p.test_versions = std::move(got);
    // Only a query is answered; answering an answer would keep two engines replying to each other.
    if (!query)
        return;
    bytes answer;
    msg_put_u8(answer, MSG_tun_tver_r);
    msg_write_u16_set(answer, versions_);
    tr_.sender().tunnel_send(&p, answer);
}

// The payload must hold at least its first byte, which the parser skips. A request that is
// malformed or has a version other than 1 is dropped without a reply.
void remote_tests::on_remote_test(peer& p, const uint8_t* payload, size_t len)
{
    uint16_t version = 0;
    std::string params;
    try {
        parser r(payload + 1, len - 1);
        version = msg_get_u16(r);
        params = msg_get_string(r);
    } catch (const parser::err&) {
        return;
    }
    if (version != 1 || !ctx_)
        return;
    // The test plays the asking peer towards this client; its report goes
    // back to that peer as 0xE4.
    bytes description;
    // The order matters: the client id, then the parameters, as test_packet_create() expects them.
    msg_put_string(description, p.id);
    msg_put_string(description, params);
    auto reply = ref_ptr<peer_test_reply>::adopt(new peer_test_reply(tr_, p.id));
    if (remote_test_base* test = test_packet_create(reply.get(), description)) {
        remote_test_start(test);
        // Drops the creator's reference; a running test holds itself, so it outlives this call.
        test->release();
    }
}

// Takes the same skipped first byte, then one text, which goes to the clients unchanged; a
// malformed payload or a transport not yet attached reports nothing.
void remote_tests::on_remote_test_data(const uint8_t* payload, size_t len)
{
    std::string text;
    try {
        parser r(payload + 1, len - 1);
        text = msg_get_string(r);
    } catch (const parser::err&) {
        return;
    }
    if (ctx_)
        ctx_->clients.remote_test_result(text);
}
