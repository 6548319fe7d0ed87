// The tunnel key exchange between two engines: KE, AE and CE over real
// links on loopback through the lossy forwarders of tunnel_pair, on a loop
// whose clock the test steps, so resends and give-ups need no waiting.

#include "client2/engine/discard_pipe.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/tun_exchange_keys.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "crypto/dh.h"
#include "crypto/digest_openssl.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/rsa_pem.h"
#include "tunnel_pair.h"

#include <sys/stat.h>

namespace {

class exchange_pair : public tunnel_pair {
protected:
    static void SetUpTestSuite()
    {
        for (auto* k : {&key_a, &key_b})
            ASSERT_TRUE(rsa_generate_key(2048, k->first, k->second));
    }

    exchange_pair()
    {
        a.cfg.client_pub = key_a.first;
        a.cfg.client_priv = key_a.second;
        b.cfg.client_pub = key_b.first;
        b.cfg.client_priv = key_b.second;
        link_up();
        settle();
    }

    ~exchange_pair() override
    {
        for (tunnel_side* s : {&a, &b})
            s->eng.ipc().drop_clients();
    }

    // A user interface of `s`'s engine, whose events land in `ui`.
    void watch(tunnel_side& s)
    {
        s.eng.ipc().ipc_add_client(&ui);
        s.eng.ipc().for_each_client([&](ipc_peer* c) { c->state = IPCS_ready; });
    }

    // The last set_peer event that the user interface got.
    bool last_set_peer(peer_info& out)
    {
        bool seen = false;
        for (const bytes& m : ui.written)
            if (!m.empty() && uint8_t(m[0]) == IPC_set_peer) {
                parser p(m.data() + 1, m.size() - 1);
                peer_info_read(p, out);
                seen = true;
            }
        return seen;
    }

    tunnel& ta() { return a.other->tun; }
    tunnel& tb() { return b.other->tun; }

    // Turns the loop until the forwarders have carried nothing for a few
    // turns: every datagram in flight has arrived and been answered.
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

    // Moves the clock on in steps of at most 500 ms, settling after each
    // (the resend intervals are whole seconds, so every step meets them).
    void advance(int64_t ms)
    {
        while (ms > 0) {
            int64_t d = std::min<int64_t>(ms, 500);
            pair_clock_ms += d;
            ms -= d;
            settle();
        }
    }

    // Fresh tunnels (their links gone and made again), whose side a
    // speaks tunnel protocol `version` from now on.
    void relink_speaking(uint32_t version)
    {
        for (tunnel_side* s : {&a, &b})
            while (!s->other->tun.links.empty())
                s->eng.tun().delete_link(&s->other->tun, 0);
        a.eng.tun().set_tunnel(&ta());
        b.eng.tun().set_tunnel(&tb());
        link_up(7);
        settle();
        a.other->proto = version;
    }

    // Whether neither tunnel has an exchange in progress, a request or
    // reject being resent, or a pair of associations not yet in use.
    bool idle()
    {
        for (tunnel* t : {&ta(), &tb()})
            if (t->xhg.type() || t->xhg.resending() || t->sec_i.o || t->sec_i.n)
                return false;
        return true;
    }

    // Moves the clock on until both tunnels are idle: the exchanges that
    // the servicing starts after one ends (the AE after a KE, the CE after
    // the AE) run to their end. Both sides start those at once; their
    // offers cross and the side with the larger client id stays the
    // initiator, whose resend a second later carries the exchange on.
    bool finish()
    {
        for (int i = 0; i < 60 && !idle(); ++i)
            advance(500);
        return idle();
    }

    // A KE started by `s`, and what the servicing runs after it.
    void key_and_authenticate(tunnel_side& s)
    {
        ASSERT_TRUE(s.other->tun.xhg.start(MSG_tun_ke));
        settle();
        ASSERT_TRUE(finish());
        ASSERT_EQ(ta().level, SA_level_auth);
        ASSERT_EQ(tb().level, SA_level_auth);
    }

    // A payload of `s` under its current SA, and whether the other side
    // took it at `level`.
    bool flows(tunnel_side& s, tunnel_side& to, uint32_t level)
    {
        const uint64_t before = to.received();
        if (!send(s, "\x84", true))
            return false;
        settle();
        return to.received() == before + 1 && to.other->tun.level == level;
    }

    static std::pair<rsa_pubkey, rsa_privkey> key_a, key_b;
    discard_pipe ui;
};

std::pair<rsa_pubkey, rsa_privkey> exchange_pair::key_a, exchange_pair::key_b;

} // namespace

TEST_F(exchange_pair, key_exchange_and_authentication_reach_level_4_on_both_sides)
{
    for (uint32_t version : {2u, 1u}) {
        SCOPED_TRACE(version);
        if (version == 1)
            relink_speaking(1);
        log_capture logs;
        ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
        settle();
        // Keyed, not yet authenticated: the responder's pair became
        // current with the initiator's first packet under it. Each side's
        // servicing went on to the AE at once, and the two offers crossed.
        EXPECT_EQ(ta().level, SA_level_keyed);
        EXPECT_EQ(tb().level, SA_level_keyed);
        EXPECT_EQ(b.other->proto, version) << "the responder answers in the initiator's version";
        EXPECT_EQ(ta().xhg.type(), MSG_tun_ae);
        EXPECT_EQ(tb().xhg.type(), MSG_tun_ae);
        EXPECT_FALSE(ta().need_ae || tb().need_ae);
        ASSERT_TRUE(ta().sec_o.c && tb().sec_i.c);
        EXPECT_EQ(ta().sec_o.c->spi, tb().sec_i.c->spi);
        EXPECT_EQ(tb().sec_o.c->spi, ta().sec_i.c->spi);
        EXPECT_EQ(ta().sec_o.c->mac.tag_len(), version == 1 ? 12u : 32u);
        EXPECT_EQ(occurrences(logs.text(), "xhg: creating new sa"), 2u);

        ASSERT_TRUE(finish());
        EXPECT_TRUE(logs.contains("xhg: symmetrical xchg, we are the responder"));
        EXPECT_EQ(ta().level, SA_level_auth);
        EXPECT_EQ(tb().level, SA_level_auth);
        EXPECT_EQ(ta().options, 9u);
        EXPECT_EQ(tb().options, 9u);
        EXPECT_EQ(a.other->status_bits & 0xFF, 0u);
        EXPECT_EQ(b.other->status_bits & 0xFF, 0u);
        EXPECT_EQ(ta().xhg.type(), 0u);
        EXPECT_EQ(tb().xhg.type(), 0u);
        EXPECT_FALSE(ta().sec_i.o || ta().sec_i.n || tb().sec_i.o || tb().sec_i.n);
        // KE, AE and the CE that the servicing starts after them (this
        // side had proposed no options yet), each completed by both sides.
        EXPECT_EQ(occurrences(logs.text(), "xhg: completed"), 6u);
        EXPECT_EQ(ta().local_options, a.cfg.peer_defaults.sa_options);
        EXPECT_TRUE(flows(a, b, SA_level_auth));
        EXPECT_TRUE(flows(b, a, SA_level_auth));

        // The first RSA proof of each side stored the other's key, trusted.
        peer_key k;
        ASSERT_TRUE(engine_load_peer_key(a.cfg, id_b, k));
        EXPECT_TRUE(k.key.n == key_b.first.n);
        EXPECT_EQ(k.trust, 2);
        EXPECT_EQ(k.stamp, uint32_t(pair_clock_sec));
    }
}

TEST_F(exchange_pair, a_lost_answer_is_sent_again_from_the_cache)
{
    for (uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        // Version 1 also moves the responder to SHA-1 for its digests in
        // the middle of the exchange.
        relink_speaking(version);
        log_capture logs;
        ba.drop_pct = 100;
        ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
        settle();
        EXPECT_EQ(tb().xhg.type(), MSG_tun_ae) << "the responder's KE has ended and its servicing went on";
        EXPECT_TRUE(tb().sec_i.n) << "its new pair waits for first use";
        EXPECT_EQ(ta().xhg.type(), MSG_tun_ke);
        ba.drop_pct = 0;

        advance(1000);
        EXPECT_TRUE(logs.contains("xhg: resending (5)..\n"));
        EXPECT_EQ(ta().xhg.type(), MSG_tun_ae) << "a's KE has ended and its servicing went on";
        // One derivation per side: the responder did not run again.
        EXPECT_EQ(occurrences(logs.text(), "xhg: creating new sa"), 2u);
        EXPECT_FALSE(logs.contains("lingering"));
        ASSERT_TRUE(tb().sec_i.c);
        EXPECT_EQ(ta().sec_o.c->spi, tb().sec_i.c->spi);
        EXPECT_TRUE(flows(a, b, SA_level_keyed));
        EXPECT_TRUE(flows(b, a, SA_level_keyed));
        ASSERT_TRUE(finish());
    }

    // The AE's answer lost likewise: the resend gets the cached accept,
    // which still verifies.
    ASSERT_EQ(ta().level, SA_level_auth);
    log_capture logs;
    ba.drop_pct = 100;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ae));
    settle();
    ba.drop_pct = 0;
    advance(1000);
    EXPECT_EQ(ta().level, SA_level_auth);
    EXPECT_EQ(tb().level, SA_level_auth);
    EXPECT_EQ(occurrences(logs.text(), "xhg: auth sig is valid"), 2u);
}

TEST_F(exchange_pair, requests_are_resent_with_doubling_intervals_then_given_up)
{
    log_capture logs;
    // Nothing gets through either way: b's servicing starts a KE of its
    // own when the clock passes its delay, which must not reach a.
    ab.drop_pct = ba.drop_pct = 100;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
    settle();
    EXPECT_FALSE(ta().xhg.start(MSG_tun_ke)) << "one exchange at a time";
    const size_t first = ab.sizes.size();
    // Sent at 0, 1, 3, 7, 15 and 31 s; given up at 63 s.
    struct step {
        int64_t to_ms;
        size_t sent;
    } steps[] = {{999, 1}, {1000, 2}, {2999, 2}, {3000, 3}, {7000, 4}, {15000, 5}, {31000, 6}, {62999, 6}};
    int64_t at = 0;
    size_t serviced = 0;
    for (const step& s : steps) {
        advance(s.to_ms - at);
        at = s.to_ms;
        EXPECT_EQ(ab.sizes.size() - first + 1, s.sent) << "at " << s.to_ms << " ms";
        EXPECT_EQ(ta().xhg.type(), MSG_tun_ke);
        serviced = a.rec.calls.named("service_tunnel").size();
    }
    advance(1);
    EXPECT_EQ(ta().xhg.type(), 0u);
    EXPECT_FALSE(ta().xhg.resending());
    EXPECT_TRUE(logs.contains("xhg: cancelled\ntun: servicing [100-000-002] tunnel\n"));
    EXPECT_TRUE(logs.contains("xhg: cancelled. \n"));
    EXPECT_EQ(a.rec.calls.named("service_tunnel").size(), serviced + 1) << "the tunnel is serviced again";
    // The request given up is not sent again; the servicing starts a new
    // KE after its delay (500 to 3499 ms), under a new SPI.
    const uint16_t given_up = ta().xhg.spi_x();
    advance(499);
    EXPECT_EQ(ab.sizes.size() - first + 1, 6u);
    EXPECT_EQ(ta().xhg.type(), 0u);
    for (int64_t waited = 499; !ta().xhg.type() && waited < 3499; waited += 100)
        advance(100);
    EXPECT_EQ(ta().xhg.type(), MSG_tun_ke);
    EXPECT_NE(ta().xhg.spi_x(), given_up);
    EXPECT_EQ(ab.sizes.size() - first + 1, 7u);
}

TEST_F(exchange_pair, crossing_offers_leave_one_pair_of_associations)
{
    log_capture logs;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
    ASSERT_TRUE(tb().xhg.start(MSG_tun_ke));
    settle();
    // id_a sorts first, so b stays the initiator and a answers it.
    EXPECT_TRUE(logs.contains("xhg: symmetrical xchg, we are the responder"));
    EXPECT_TRUE(logs.contains("xhg: symmetrical xchg, we are the initiator"));
    // One KE ran: each side read one KE frame (the offer or the accept).
    EXPECT_EQ(occurrences(logs.text(), "xhg: ke_frame"), 2u);
    // The AE and CE that the two servicings start at once after it
    // cross likewise, and end in one authenticated pair.
    ASSERT_TRUE(finish());
    EXPECT_EQ(occurrences(logs.text(), "xhg: ke_frame"), 2u);
    EXPECT_EQ(ta().xhg.type(), 0u);
    EXPECT_EQ(tb().xhg.type(), 0u);
    EXPECT_EQ(ta().level, SA_level_auth);
    EXPECT_EQ(tb().level, SA_level_auth);
    ASSERT_TRUE(ta().sec_i.c && tb().sec_o.c);
    EXPECT_EQ(tb().sec_o.c->spi, ta().sec_i.c->spi);
    EXPECT_EQ(ta().sec_o.c->spi, tb().sec_i.c->spi);
    EXPECT_TRUE(flows(a, b, SA_level_auth));
    EXPECT_TRUE(flows(b, a, SA_level_auth));
}

TEST_F(exchange_pair, options_fall_back_field_by_field)
{
    key_and_authenticate(a);
    ASSERT_EQ(ta().level, SA_level_auth);
    // a wants encryption on and compression either (13), b both off (10).
    b.cfg.peer_defaults.sa_options = 10;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ce));
    EXPECT_EQ(ta().local_options, 13u);
    settle();
    for (tunnel_side* s : {&a, &b}) {
        tunnel& t = s->other->tun;
        // Encryption falls back to the current association's (on),
        // compression is off; the level stays.
        EXPECT_EQ(t.options, 9u);
        EXPECT_EQ(t.level, SA_level_auth);
        EXPECT_EQ(s->other->status_bits & (XHG_st_enc | XHG_st_zip), uint32_t(XHG_st_enc));
    }
    EXPECT_EQ(ta().peer_options, 10u);
    EXPECT_EQ(tb().peer_options, 13u);
    EXPECT_TRUE(flows(a, b, SA_level_auth));
    EXPECT_TRUE(flows(b, a, SA_level_auth));

    // Both agree on compression now: the new pair compresses. a takes
    // remote tests, so b, completing, asks for a's test versions instead
    // of sending an empty payload.
    b.other->bits |= PBIT_remote_test;
    b.cfg.peer_defaults.sa_options = 5;
    a.cfg.peer_defaults.sa_options = 5;
    a.other->test_versions.clear();
    b.eng.tun().start(0); // b's remote-test versions: {1}
    ASSERT_TRUE(tb().xhg.start(MSG_tun_ce));
    settle();
    EXPECT_EQ(ta().options, 5u);
    EXPECT_EQ(tb().options, 5u);
    EXPECT_EQ(a.other->status_bits & (XHG_st_enc | XHG_st_zip), 0u);
    EXPECT_EQ(a.other->test_versions, std::set<uint16_t>{1}) << "b's test versions reached a's dispatch";
    EXPECT_TRUE(flows(a, b, SA_level_auth));
}

TEST_F(exchange_pair, peer_keys_are_trusted_on_first_use)
{
    // a has another key stored for b; b has none and does not trust
    // automatically.
    peer_key other;
    other.key = key_a.first;
    other.trust = 2;
    engine_save_peer_key(a.cfg, id_b, other);
    b.cfg.auto_trust = false;
    watch(b);
    key_and_authenticate(a);

    EXPECT_EQ(ta().level, SA_level_auth);
    EXPECT_EQ(tb().level, SA_level_auth);
    EXPECT_EQ(a.other->status_bits & 0xFF, uint32_t(XHG_st_new_key));
    EXPECT_TRUE(ta().key.n == key_b.first.n) << "the presented key, for the user to accept";
    peer_key kept;
    ASSERT_TRUE(engine_load_peer_key(a.cfg, id_b, kept));
    EXPECT_TRUE(kept.key.n == key_a.first.n) << "the stored key stays until the user accepts";

    EXPECT_EQ(b.other->status_bits & 0xFF, uint32_t(XHG_st_untrusted));
    peer_info shown;
    ASSERT_TRUE(last_set_peer(shown));
    EXPECT_EQ(shown.peer.id, id_a);
    EXPECT_EQ(shown.peer.status_bits & 0xFF, uint32_t(XHG_st_untrusted)) << "the user interface shows it";
    EXPECT_EQ(shown.auth_state, SA_level_auth);
    ASSERT_TRUE(engine_load_peer_key(b.cfg, id_a, kept));
    EXPECT_EQ(kept.trust, 1);
    EXPECT_TRUE(kept.key.n == key_a.first.n);

    // The next authentication finds the stored, untrusted key again.
    ASSERT_TRUE(tb().xhg.start(MSG_tun_ae));
    settle();
    EXPECT_EQ(b.other->status_bits & 0xFF, uint32_t(XHG_st_untrusted));
    EXPECT_EQ(tb().level, SA_level_auth);
}

// A first key that the folder cannot take (a full disk; here a folder in
// the key file's place) still authenticates the tunnel as before, and the
// log says that it is not stored; the failed save went unsaid.
TEST_F(exchange_pair, a_first_key_the_folder_cannot_take_serves_the_tunnel_unstored)
{
    const std::string in_place = a.cfg.config_dir + "/t2-key-" + id_b;
    ASSERT_EQ(mkdir(in_place.c_str(), 0700), 0);
    log_capture logs;
    key_and_authenticate(a);
    EXPECT_EQ(a.other->status_bits & 0xFF, 0u);
    EXPECT_TRUE(flows(a, b, SA_level_auth));
    const std::string unstored = "] is used for this tunnel but is not stored\n";
    EXPECT_TRUE(logs.contains("xhg: the key of [" + std::string(id_b) + unstored)) << logs.text();
    EXPECT_FALSE(logs.contains("[" + std::string(id_a) + unstored)) << "b stored a's key";
    peer_key k;
    EXPECT_TRUE(engine_load_peer_key(b.cfg, id_a, k));
}

TEST_F(exchange_pair, rejected_proofs_set_the_status_bits_of_both_sides)
{
    struct row {
        const char* what;
        uint32_t type_a, type_b;
        const char* pass_a;
        const char* pass_b;
        uint32_t code;
        uint32_t bits_a, bits_b;
    } rows[] = {
        {"methods differ", 1, 2, "", "", XHG_rej_method | 2, XHG_st_method, XHG_st_method},
        {"passwords differ", 2, 2, "secret", "Secret", XHG_rej_proof, XHG_st_refused, XHG_st_rejected},
        // Two engines whose hand-written password did not decrypt once
        // authenticated each other with an empty one.
        {"no password on either side", 2, 2, "", "", XHG_rej_proof, XHG_st_refused, XHG_st_rejected},
        {"no password on the initiator's side", 2, 2, "", "secret", XHG_rej_proof, XHG_st_refused, XHG_st_rejected},
        {"password method on both sides", 2, 2, "same", "same", 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log_capture logs;
        a.cfg.peer_defaults.auth_type = r.type_a;
        a.cfg.peer_defaults.auth_pass = r.pass_a;
        b.cfg.peer_defaults.auth_type = r.type_b;
        b.cfg.peer_defaults.auth_pass = r.pass_b;
        if (!ta().sec_i.c) {
            // The AE that the servicing runs after the key exchange
            // meets the row's settings too.
            ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
            settle();
            ASSERT_TRUE(finish());
        }
        ASSERT_TRUE(ta().xhg.start(MSG_tun_ae));
        settle();
        char want[40];
        snprintf(want, sizeof want, "xhg: rejecting with %08x\n", r.code);
        EXPECT_EQ(logs.contains(want), r.code != 0);
        EXPECT_EQ(a.other->status_bits & 0xFF, r.bits_a);
        EXPECT_EQ(b.other->status_bits & 0xFF, r.bits_b);
        EXPECT_EQ(ta().level, r.code ? SA_level_keyed : SA_level_auth);
        EXPECT_EQ(tb().level, r.code ? SA_level_keyed : SA_level_auth);
        EXPECT_EQ(ta().xhg.type(), 0u);
        EXPECT_EQ(tb().xhg.type(), 0u);
        EXPECT_FALSE(ta().xhg.resending());
        EXPECT_TRUE(flows(a, b, r.code ? SA_level_keyed : SA_level_auth)) << "the keyed pair still carries";
    }
}

TEST_F(exchange_pair, an_initiator_that_refuses_the_answer_resends_its_reject_until_acknowledged)
{
    // b signs with a 512-bit key, which a does not accept.
    rsa_pubkey small_pub;
    rsa_privkey small_priv;
    ASSERT_TRUE(rsa_generate_key(512, small_pub, small_priv));
    b.cfg.client_pub = small_pub;
    b.cfg.client_priv = small_priv;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
    settle();
    ASSERT_TRUE(finish()) << "the servicing's AE fails alike";
    log_capture logs;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ae));
    // b's answer has passed its forwarder once a refuses it; the
    // acknowledgement of the first reject is lost.
    ASSERT_TRUE(run_until([&] { return logs.contains("xhg: rejecting with 02000000\n"); }));
    ba.drop_pct = 100;
    settle();
    EXPECT_TRUE(logs.contains("xhg: dropping new_sa\n"));
    EXPECT_EQ(ta().xhg.type(), 0u);
    EXPECT_TRUE(ta().xhg.resending()) << "the reject is resent";
    EXPECT_EQ(a.other->status_bits & 0xFF, uint32_t(XHG_st_rejected));
    EXPECT_EQ(tb().xhg.type(), 0u);
    EXPECT_FALSE(tb().sec_i.n) << "the responder's new pair is gone";

    ba.drop_pct = 0;
    advance(1000);
    EXPECT_TRUE(logs.contains("xhg: an ack for our reject\n"));
    EXPECT_FALSE(ta().xhg.resending());
    EXPECT_EQ(occurrences(logs.text(), "xhg: dropping new_sa"), 1u) << "the resent reject is answered from the cache";
    EXPECT_EQ(tb().level, SA_level_keyed);
    EXPECT_TRUE(flows(b, a, SA_level_keyed));
}

TEST_F(exchange_pair, a_rekey_keeps_the_level_only_when_it_arrives_protected)
{
    key_and_authenticate(a);
    ASSERT_EQ(tb().level, SA_level_auth);
    ASSERT_FALSE(ta().need_ae || tb().need_ae);

    // A new key exchange under the authenticated pair keeps level 4.
    ASSERT_TRUE(tb().xhg.start(MSG_tun_ke));
    settle();
    EXPECT_EQ(ta().level, SA_level_auth);
    EXPECT_EQ(tb().level, SA_level_auth);
    EXPECT_FALSE(ta().need_ae || tb().need_ae);
    EXPECT_TRUE(flows(a, b, SA_level_auth));

    // An offer that came without protection proves nothing about who
    // sent it: its pair is keyed only, and AE must run again.
    xhg_ke_body body;
    body.version = 2;
    body.nonce = bytes(64, 'n');
    ASSERT_TRUE(dh_compute_public(body.pub, dh_group, bn_random(256)));
    bytes offer;
    xhg_write_header(offer, MSG_tun_ke, 0x4242, 0);
    xhg_write_ke(offer, body);
    ta().xhg.on_frame(offer.data(), offer.size(), SA_level_none);
    ASSERT_TRUE(ta().sec_i.n);
    EXPECT_EQ(ta().sec_i.n->level, SA_level_keyed);
    EXPECT_EQ(ta().xhg.type(), MSG_tun_ae) << "the servicing started it";
}

TEST_F(exchange_pair, malformed_and_unacceptable_frames_change_nothing)
{
    key_and_authenticate(a);
    const uint16_t spi = ta().sec_i.c->spi;

    auto ke = [](uint32_t version, const char* pub_hex, const bytes& tail = "") {
        bytes f;
        xhg_write_header(f, MSG_tun_ke, 0x5151, 0);
        xhg_ke_body b;
        b.version = version;
        b.nonce = bytes(70, 'q');
        bytes pub = hex_bytes(pub_hex);
        bn_from_bytes(b.pub, pub.data(), pub.size());
        xhg_write_ke(f, b);
        return f + tail;
    };
    bytes ae;
    xhg_write_header(ae, MSG_tun_ae, 0x5151, 0);
    xhg_ae_body body;
    body.auth_type = XHG_auth_rsa;
    body.key = key_b.first;
    body.proof = "sig";
    xhg_write_ae(ae, body);
    bytes ae_prefix = ae;
    ae_prefix[6] = 1; // the key record's version byte

    struct row {
        const char* what;
        bytes frame;
        const char* log;
    } rows[] = {
        {"version 3", ke(3, "05"), "xhg: malformed packet !\n"},
        {"bytes after the public value", ke(2, "05", "z"), "xhg: malformed packet !\n"},
        {"key record prefix not 0", ae_prefix, "xhg: malformed packet !\n"},
        {"AE body cut short", ae.substr(0, ae.size() - 2), "xhg: malformed packet !\n"},
        {"shorter than a header", hex_bytes("c1 00 01 00"), nullptr},
        {"both SPIs 0", hex_bytes("c1 00 00 00 00"), nullptr},
        {"accept of no exchange", hex_bytes("c3 00 05 00 07 00 00 00 09"), "xhg: (no exchange)\n"},
        {"reject of no exchange", hex_bytes("c2 00 00 00 07 02 00 00 00"), "xhg: (no exchange)\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log_capture logs;
        uint32_t proto = a.other->proto;
        ta().xhg.on_frame(r.frame.data(), r.frame.size(), SA_level_auth);
        settle();
        if (r.log)
            EXPECT_TRUE(logs.contains(r.log)) << logs.text();
        else
            EXPECT_EQ(logs.text().find("xhg:"), std::string::npos) << logs.text();
        EXPECT_EQ(ta().xhg.type(), 0u);
        EXPECT_EQ(a.other->proto, proto);
        EXPECT_EQ(ta().sec_i.c->spi, spi);
        EXPECT_FALSE(ta().sec_i.n || ta().sec_i.o);
        EXPECT_EQ(ta().level, SA_level_auth);
    }

    // A public value the group refuses: answered, then failed, no keys.
    log_capture logs;
    bytes one = ke(2, "01");
    ta().xhg.on_frame(one.data(), one.size(), SA_level_auth);
    EXPECT_TRUE(logs.contains("xhg: creating new sa ..\nxhg: failed\n"));
    EXPECT_FALSE(ta().sec_i.n);
    EXPECT_EQ(ta().sec_i.c->spi, spi);
    EXPECT_EQ(ta().xhg.type(), 0u);
}

TEST_F(exchange_pair, a_malformed_accept_ends_the_exchange)
{
    ab.drop_pct = 100;
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
    settle();
    log_capture logs;
    bytes accept;
    xhg_write_header(accept, MSG_tun_ke, 0x7777, ta().xhg.spi_x());
    msg_put_u32(accept, 9);
    ta().xhg.on_frame(accept.data(), accept.size(), SA_level_link);
    EXPECT_TRUE(logs.contains("xhg: malformed packet !\nxhg: failed\n"));
    EXPECT_EQ(ta().xhg.type(), 0u);
    EXPECT_FALSE(ta().xhg.resending());

    // An option offer to a tunnel without keys has nothing to clone: it
    // is left unanswered.
    logs.clear();
    bytes ce = hex_bytes("c3 12 34 00 00 00 00 00 0d");
    ta().xhg.on_frame(ce.data(), ce.size(), SA_level_link);
    EXPECT_TRUE(logs.contains("xhg: (no current sa)\n"));
    EXPECT_EQ(ta().xhg.type(), 0u);
    EXPECT_TRUE(ta().xhg.start(MSG_tun_ke)) << "a new exchange may start";
}

TEST_F(exchange_pair, the_signature_is_pkcs1_type_1_over_the_digest_of_the_proof_input)
{
    ASSERT_TRUE(ta().xhg.start(MSG_tun_ke));
    settle();
    // The AE that a's servicing started after the KE, still waiting for
    // its answer.
    ASSERT_EQ(ta().xhg.type(), MSG_tun_ae);
    const bytes& frame = ta().xhg.request();
    parser p(frame.data() + xhg_header_size, frame.size() - xhg_header_size);
    ASSERT_EQ(xhg_read_ae_type(p), XHG_auth_rsa);
    xhg_ae_body body;
    xhg_read_ae_rest(p, XHG_auth_rsa, body);
    EXPECT_TRUE(body.key.n == key_a.first.n);

    bytes t = xhg_auth_input(ta().xhg.spi_x(), 0, id_a, id_b, XHG_auth_rsa, ta().xhg.proof());
    bytes digest = xhg_hash(alg_sha256, t);
    std::string pem_path = a.dir.file("pub.pem");
    temp_dir::write(pem_path, rsa_export_pem(body.key));
    std::string out;
    ASSERT_TRUE(run_tool({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", pem_path, "-pkeyopt",
                          "rsa_padding_mode:pkcs1"},
                         body.proof, out));
    EXPECT_EQ(lower_hex(out), lower_hex(digest));
}
