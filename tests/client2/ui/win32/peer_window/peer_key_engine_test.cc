// The key trust prompt end to end: engines A and B in network "office"
// with their tunnel keyed, A's `ui` in this process on A's engine socket
// over the real link (tests/support/linked_engine_pair.h), and the prompt
// for B on it. It shows the fingerprint of B's own key, and Trust makes A's
// engine keep that key with the trust 4. Needs root and ip.

#include "client2/ui/win32/peer_window/dialog_auth_peer.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_config.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "support/linked_engine_pair.h"

namespace {

// The engine's own public key, from the settings record of its sync answer.
bool own_key(const engine_box& e, rsa_pubkey& key)
{
    raw_client c;
    if (!c.connect(engine_socket(e.root.path())) || !c.handshake(false))
        return false;
    parser p(c.sync_answer);
    p.take(1);
    shared_config cfg;
    shared_config_read(p, cfg);
    key = cfg.client_pub;
    return true;
}

} // namespace

TEST(peer_key_engine, trust_prompt_shows_the_peers_own_key_and_trust_reaches_the_engine)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    linked_engine_pair f("dkey", "10.231.0");
    std::string error;
    ASSERT_TRUE(f.start(error)) << error;
    engine_box& a = *f.pair->a;
    const std::string id_b = f.pair->id_b;
    // A link can be active while the exchange is still at state 3; A stores
    // B's key only once it has checked B's proof, which completes it.
    ASSERT_TRUE(a.wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_set_peer)
            return false;
        peer_info r;
        peer_info_read(p, r);
        return r.peer.id == id_b && r.auth_state == 4
            && std::any_of(r.links.begin(), r.links.end(), [](const shared_link& l) { return l.active; });
    }, 45)) << a.program->output();

    rsa_pubkey b_key;
    ASSERT_TRUE(own_key(*f.pair->b, b_key));
    ASSERT_FALSE(key_empty(b_key));
    // The tunnel's key exchange stored B's key at A.
    uint8_t rc = 0;
    peer_key before;
    ASSERT_TRUE(engine_stored_key(a, id_b, rc, before));
    ASSERT_EQ(rc, IPCR_ok);
    ASSERT_NE(before.trust, KEY_TRUST_user);

    ASSERT_TRUE(f.link_to_a());
    ASSERT_TRUE(f.run_until([&] { return f.u.find_peer(id_b) != nullptr; }, 20)) << a.program->output();

    CDialogAuthPeer d(f.u, id_b);
    d.Create();
    ASSERT_TRUE(d.isVisible());
    auto* yes = d.item<QPushButton>(IDYES);
    ASSERT_TRUE(f.run_until([&] { return yes->isEnabled(); }, 10)) << a.program->output();
    EXPECT_EQ(d.item<QLineEdit>(IDC_PEER_KEY)->text().toStdString(), key_fingerprint_text(b_key));
    EXPECT_EQ(d.item<QLineEdit>(IDC_PEER_ID)->text().toStdString(), id_b);

    yes->click();
    ASSERT_TRUE(f.run_until([&] { return !d.isVisible(); }, 10)) << a.program->output();
    EXPECT_EQ(d.result(), IDYES);

    peer_key after;
    ASSERT_TRUE(engine_stored_key(a, id_b, rc, after));
    EXPECT_EQ(rc, IPCR_ok);
    EXPECT_EQ(after.trust, KEY_TRUST_user);
    EXPECT_TRUE(after.key.n == b_key.n && after.key.e == b_key.e);
    EXPECT_EQ(after.stamp, before.stamp);

    EXPECT_TRUE(f.stop(error)) << error;
}
