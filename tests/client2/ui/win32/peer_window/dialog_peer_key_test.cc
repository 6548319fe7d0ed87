// The key trust prompt and the key mismatch prompt on the recording link:
// what they show, what their buttons send, and the engine's answers and
// events that end them.

#include "client2/ui/win32/peer_window/dialog_auth_peer.h"
#include "client2/ui/win32/peer_window/dialog_key_mismatch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>

#include "client2/ui/requests/peer_key_prompt.h"
#include "support/fake_engine.h"
#include "peer_dialog_fixture.h"
#include "support/log_capture.h"

namespace {

const std::string bob = "111-222-333";

QString text_of(const ui_dialog& d, uint32_t id) { return d.item<QLineEdit>(id)->text(); }
bool enabled(const ui_dialog& d, uint32_t id) { return d.GetDlgItem(id)->isEnabled(); }
void click(const ui_dialog& d, uint32_t id) { QTest::mouseClick(d.item<QPushButton>(id), Qt::LeftButton); }

struct key_prompts : ::testing::Test, peer_dialog_fixture {
    win32_peer* peer = add_peer(bob, "bob");

    // A prompt opened modeless; its end hides it and leaves its result.
    template <class D>
    std::unique_ptr<D> open()
    {
        auto d = std::make_unique<D>(u, bob);
        d->Create();
        return d;
    }
};

} // namespace

// Trust and Don't trust send the delivered stamp with trust 4 or 1 and the
// wall clock as the trust time, once; the engine's answer ends the prompt
// with 6 or 7.
TEST_F(key_prompts, an_answer_sends_the_record_with_its_trust_and_ends_on_the_engines_answer)
{
    struct tcase {
        uint32_t button;
        uint8_t trust;
        int result;
    } cases[] = {{IDYES, KEY_TRUST_user, IDYES}, {IDNO, KEY_TRUST_none, IDNO}};
    for (const tcase& c : cases) {
        link.sent.clear();
        auto d = open<CDialogAuthPeer>();
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(text_of(*d, IDC_PEER_NAME), "bob");
        EXPECT_EQ(text_of(*d, IDC_PEER_ID), QString::fromStdString(bob));
        ASSERT_EQ(link.sent_of(IPC_get_peer_key).size(), 1u);
        EXPECT_EQ(link.sent_of(IPC_get_peer_key)[0], bytes(1, char(IPC_get_peer_key)) + char(bob.size()) + bob);
        EXPECT_FALSE(enabled(*d, IDYES));
        EXPECT_FALSE(enabled(*d, IDNO));

        peer_key stored = key_rec(0xC0FFEE, 77, KEY_TRUST_none, 5);
        get_peer_key_answer(IPCR_ok, bob, stored);
        EXPECT_EQ(text_of(*d, IDC_PEER_KEY).toStdString(), key_fingerprint_text(stored.key));
        ASSERT_TRUE(enabled(*d, c.button));

        click(*d, c.button);
        const auto now = std::time(nullptr);
        ASSERT_EQ(link.sent_of(IPC_set_peer_key).size(), 1u);
        std::string id;
        peer_key sent = read_set_peer_key(link.sent_of(IPC_set_peer_key)[0], id);
        EXPECT_EQ(id, bob);
        EXPECT_TRUE(sent.key.n == stored.key.n && sent.key.e == stored.key.e);
        EXPECT_EQ(sent.stamp, 77u);
        EXPECT_EQ(sent.trust, c.trust);
        EXPECT_LE(std::abs(int64_t(sent.trust_time) - int64_t(now)), 2);
        EXPECT_FALSE(enabled(*d, IDYES));
        EXPECT_FALSE(enabled(*d, IDNO));
        EXPECT_TRUE(d->isVisible());

        set_peer_key_answer(IPCR_ok, bob);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), c.result);
        EXPECT_EQ(u.listener_count(), 0u);
    }
}

// A second click while the engine has not answered ends the prompt and
// sends nothing more.
TEST_F(key_prompts, a_second_click_cancels)
{
    auto d = open<CDialogAuthPeer>();
    get_peer_key_answer(IPCR_ok, bob, key_rec(5, 1));
    d->item<QPushButton>(IDYES)->click();
    // The buttons are disabled; the second click can only come from a
    // window message that slipped in before.
    d->item<QPushButton>(IDNO)->setEnabled(true);
    d->item<QPushButton>(IDNO)->click();
    EXPECT_EQ(d->result(), IDCANCEL);
    EXPECT_EQ(link.sent_of(IPC_set_peer_key).size(), 1u);
}

// Without a stored key (answer 3) the buttons stay off: Enter, which
// would press Don't trust, sends nothing, and Escape ends with IDCANCEL.
TEST_F(key_prompts, without_a_stored_key_nothing_can_be_sent)
{
    auto d = open<CDialogAuthPeer>();
    get_peer_key_answer(IPCR_not_found, bob);
    EXPECT_FALSE(enabled(*d, IDYES));
    EXPECT_FALSE(enabled(*d, IDNO));
    EXPECT_EQ(text_of(*d, IDC_PEER_KEY), "");
    QTest::keyClick(d.get(), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), IDCANCEL);
    EXPECT_TRUE(link.sent_of(IPC_set_peer_key).empty());
}

// Answers about another peer are logged as assertions and change nothing.
TEST_F(key_prompts, answers_about_another_peer_are_ignored)
{
    add_peer("999-999-999", "eve");
    auto d = open<CDialogAuthPeer>();
    log_capture log;
    get_peer_key_answer(IPCR_ok, "999-999-999", key_rec(9, 3));
    EXPECT_EQ(text_of(*d, IDC_PEER_KEY), "");
    EXPECT_FALSE(enabled(*d, IDYES));
    set_peer_key_answer(IPCR_ok, "999-999-999");
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(log.contains("assert id == m_peer in DialogAuthPeer:")) << log.text();
}

TEST_F(key_prompts, a_peer_that_is_gone_ends_the_prompt_before_it_shows)
{
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<ui_dialog> d;
        if (kind == 0)
            d = std::make_unique<CDialogAuthPeer>(u, "000-000-000");
        else
            d = std::make_unique<CDialogKeyMismatch>(u, "000-000-000");
        EXPECT_EQ(d->DoModal(), IDCANCEL);
        EXPECT_TRUE(link.sent.empty());
        EXPECT_EQ(u.listener_count(), 0u);
    }
}

// Both prompts end with IDCANCEL on a key event or the removal of their
// peer and on managed mode; events about another peer leave them open.
TEST(key_prompts_closing, events_that_end_the_prompts)
{
    struct tcase {
        const char* what;
        std::function<void(peer_dialog_fixture&)> event;
        bool ends;
    } cases[] = {
        {"key set", [](peer_dialog_fixture& f) { f.ev_set_peer_key(bob, key_rec(3)); }, true},
        {"other's key set", [](peer_dialog_fixture& f) { f.ev_set_peer_key("999-999-999", key_rec(3)); }, false},
        {"key deleted", [](peer_dialog_fixture& f) { f.ev_del_peer_key(bob); }, true},
        {"other's key deleted", [](peer_dialog_fixture& f) { f.ev_del_peer_key("999-999-999"); }, false},
        {"peer removed", [](peer_dialog_fixture& f) { f.del_peer(bob); }, true},
        {"other peer removed", [](peer_dialog_fixture& f) { f.del_peer("999-999-999"); }, false},
        {"managed", [](peer_dialog_fixture& f) {
             shared_state s;
             s.bits2 = 1;
             f.engine(state_msg(s));
         }, true},
        {"attached, not managed", [](peer_dialog_fixture& f) {
             shared_state s;
             s.bits2 = 0x80;
             f.engine(state_msg(s));
         }, false},
    };
    for (int kind = 0; kind < 2; ++kind) {
        for (const tcase& c : cases) {
            peer_dialog_fixture f;
            f.add_peer(bob, "bob");
            f.add_peer("999-999-999", "eve");
            std::unique_ptr<ui_dialog> d;
            if (kind == 0)
                d = std::make_unique<CDialogAuthPeer>(f.u, bob);
            else
                d = std::make_unique<CDialogKeyMismatch>(f.u, bob);
            d->Create();
            c.event(f);
            EXPECT_EQ(!d->isVisible(), c.ends) << kind << " " << c.what;
            if (c.ends) {
                EXPECT_EQ(d->result(), IDCANCEL) << kind << " " << c.what;
                EXPECT_EQ(f.u.listener_count(), 0u) << kind << " " << c.what;
            }
        }
    }
}

// Update sends the received key with the cached stamp, trust and trust
// time; the engine's answer ends the prompt with IDOK.
TEST_F(key_prompts, update_replaces_only_the_key)
{
    peer->tunnel.key = key_rec(0xBEEF).key;
    auto d = open<CDialogKeyMismatch>();
    EXPECT_EQ(text_of(*d, IDC_PEER_NAME), "bob");
    EXPECT_EQ(text_of(*d, IDC_RECEIVED_KEY).toStdString(), key_fingerprint_text(peer->tunnel.key));
    EXPECT_EQ(text_of(*d, IDC_CACHED_KEY), "");
    EXPECT_FALSE(enabled(*d, IDOK));

    peer_key cached = key_rec(0xCAFE, 41, KEY_TRUST_user, 123456);
    get_peer_key_answer(IPCR_ok, bob, cached);
    EXPECT_EQ(text_of(*d, IDC_CACHED_KEY).toStdString(), key_fingerprint_text(cached.key));
    EXPECT_NE(text_of(*d, IDC_CACHED_KEY), text_of(*d, IDC_RECEIVED_KEY));
    ASSERT_TRUE(enabled(*d, IDOK));

    click(*d, IDOK);
    ASSERT_EQ(link.sent_of(IPC_set_peer_key).size(), 1u);
    std::string id;
    peer_key sent = read_set_peer_key(link.sent_of(IPC_set_peer_key)[0], id);
    EXPECT_EQ(id, bob);
    EXPECT_TRUE(sent.key.n == peer->tunnel.key.n);
    EXPECT_EQ(sent.stamp, 41u);
    EXPECT_EQ(sent.trust, KEY_TRUST_user);
    EXPECT_EQ(sent.trust_time, 123456u);
    EXPECT_FALSE(enabled(*d, IDOK));

    set_peer_key_answer(IPCR_ok, bob);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), IDOK);
}

// An answer that the record was not stored (2: the engine could not write
// it; 3: the key is gone) ends either prompt with IDCANCEL, not with the
// user's answer, which did not hold: it ended with Trust, Don't trust or
// Update as if stored.
TEST_F(key_prompts, an_answer_that_was_not_stored_ends_with_cancel)
{
    peer->tunnel.key = key_rec(0xBEEF).key;
    for (uint8_t rc : {IPCR_error, IPCR_not_found}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(rc) + " " + std::to_string(kind));
            std::unique_ptr<ui_dialog> d;
            if (kind < 2)
                d = open<CDialogAuthPeer>();
            else
                d = open<CDialogKeyMismatch>();
            get_peer_key_answer(IPCR_ok, bob, key_rec(0xCAFE, 1));
            click(*d, kind == 0 ? IDYES : kind == 1 ? IDNO : IDOK);
            ASSERT_TRUE(d->isVisible());
            set_peer_key_answer(rc, bob);
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->result(), IDCANCEL);
            EXPECT_EQ(u.listener_count(), 0u);
        }
    }
}

// Update stays off while the peer presented no key or the engine has none;
// "Do not update" (also Enter: it is the default) ends without a request.
TEST_F(key_prompts, mismatch_without_both_keys_cannot_update)
{
    struct tcase {
        const char* what;
        bool received;
        uint8_t rc;
    } cases[] = {{"no received key", false, IPCR_ok}, {"nothing cached", true, IPCR_not_found}};
    for (const tcase& c : cases) {
        link.sent.clear();
        peer->tunnel.key = c.received ? key_rec(0xBEEF).key : rsa_pubkey();
        auto d = open<CDialogKeyMismatch>();
        get_peer_key_answer(c.rc, bob, key_rec(0xCAFE, 1));
        EXPECT_FALSE(enabled(*d, IDOK)) << c.what;
        QTest::keyClick(d.get(), Qt::Key_Return);
        EXPECT_FALSE(d->isVisible()) << c.what;
        EXPECT_EQ(d->result(), IDCANCEL) << c.what;
        EXPECT_TRUE(link.sent_of(IPC_set_peer_key).empty()) << c.what;
    }
}

// The modal run: the prompt shows, waits, and returns the engine's verdict.
TEST_F(key_prompts, modal_run_returns_the_answer)
{
    CDialogAuthPeer d(u, bob);
    QTimer::singleShot(0, [this, &d] {
        get_peer_key_answer(IPCR_ok, bob, key_rec(7, 2));
        click(d, IDYES);
        set_peer_key_answer(IPCR_ok, bob);
    });
    EXPECT_EQ(d.DoModal(), IDYES);
    EXPECT_EQ(u.listener_count(), 0u);
}
