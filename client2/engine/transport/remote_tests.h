#pragma once

// The UDP probe tests as the transport keeps them (test_packet.h): the
// tests that live, the one made last, which the domains' frame paths
// offer their UDP packets, and the test payloads in the tunnels (the
// remote-test versions a peer offers, a peer's test request and the report
// of a test that ran at the peer). Owned by the peer transport, which hands
// out `tests()`. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/remote_test.h"
#include "common/msg.h"

#include <cstdint>
#include <set>

struct engine_ctx;
class peer_transport;
class test_packet;

class remote_tests {
public:
    explicit remote_tests(peer_transport& tr) : tr_(tr) {}
    // Running probe tests hold themselves; they stop without a report.
    ~remote_tests();
    remote_tests(const remote_tests&) = delete;
    remote_tests& operator=(const remote_tests&) = delete;

    // By the transport: the engine it serves, and at the start the
    // remote-test version that this engine offers.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    void start() { versions_.insert(1); }

    // A UDP probe test described by `description` (the peer's client id and
    // the parameters, each as a text) that reports to `cb`; the caller holds
    // its one reference. Null when the description is malformed.
    remote_test_base* test_packet_create(remote_test_cb* cb, const bytes& description);
    // Runs the test; false when there is none.
    bool remote_test_start(remote_test_base* test);
    // The frame paths of the domains offer every UDP packet read from an
    // adapter (from its IPv4 header) to the current test; true when it is
    // the test's own and goes no further.
    bool remote_test_claims(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len)
    {
        return current_ && current_claims(src, src_port, packet, len);
    }
    // The test made last while it lives; null otherwise.
    test_packet* current_test() const { return current_; }
    // Kept by the tests themselves.
    void test_made(test_packet* t);
    void test_gone(test_packet* t);
    // The remote-test versions that this engine offers (a copy).
    std::set<uint16_t> remote_test_versions() const { return versions_; }

    // The test payloads of a tunnel: the versions a peer offers (answered
    // when it asks), a peer's request to run a test here, and the report of
    // one that ran at the peer.
    void on_test_versions(peer& p, bool query, const uint8_t* payload, size_t len);
    void on_remote_test(peer& p, const uint8_t* payload, size_t len);
    void on_remote_test_data(const uint8_t* payload, size_t len);

private:
    bool current_claims(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len);

    peer_transport& tr_;
    engine_ctx* ctx_ = nullptr;
    std::set<uint16_t> versions_;  // announced to peers
    std::set<test_packet*> tests_; // every live probe test
    test_packet* current_ = nullptr;
};
