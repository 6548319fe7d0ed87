// The rules of the peer prompts without their windows: what the key
// prompts send and when, the alias address check, and the label dialog's
// macro rows.

#include "client2/ui/requests/alias_address.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/requests/peer_label_rows.h"

#include "client2/ui/model/ui_model.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

namespace {

// Makes a record with a tiny modulus, enough for comparing and hashing but no usable key. The
// trust time is fixed at 1000 so that a test can tell whether a call replaced it or carried it
// over.
peer_key stored(unsigned long n, uint32_t stamp, uint8_t trust)
{
    peer_key r;
    BN_set_word(r.key.n.get(), n);
    BN_set_word(r.key.e.get(), 65537);
    r.stamp = stamp;
    r.trust = trust;
    r.trust_time = 1000;
    return r;
}

} // namespace

TEST(peer_key_prompt, trust_sends_the_delivered_record_once_with_the_new_trust)
{
    struct tcase {
        uint8_t level;
    } cases[] = {{KEY_TRUST_user}, {KEY_TRUST_none}};
    for (const tcase& c : cases) {
        peer_key_prompt k("111-222-333", "DialogAuthPeer");
        // The record has to arrive before the prompt can be answered; result 1 together with a key
        // that is not empty switches the buttons on.
        ASSERT_TRUE(k.take_record(1, "111-222-333", stored(0xC0FFEE, 77, KEY_TRUST_none)));
        ASSERT_TRUE(k.can_answer());
        peer_key out;
        // Fills the outgoing record from the delivered one: stamp 77 and the key are kept, while
        // the trust level and the time come from the arguments.
        ASSERT_EQ(k.trust(c.level, 1700000000, out), key_prompt_step::send);
        EXPECT_EQ(out.stamp, 77u);
        EXPECT_EQ(out.trust, c.level);
        EXPECT_EQ(out.trust_time, 1700000000u);
        // Only the modulus is compared, so the zero stamp and trust of this helper record play no
        // part.
        EXPECT_TRUE(out.key.n == stored(0xC0FFEE, 0, 0).key.n);
        EXPECT_FALSE(k.can_answer());
        // A second click ends the prompt and sends nothing.
        peer_key again;
        EXPECT_EQ(k.trust(c.level, 1700000001, again), key_prompt_step::cancel);
        EXPECT_EQ(again.stamp, 0u);
    }
}

// The engine has no key (3 with an empty record), has not answered yet, or
// answered 1 with an empty key: the buttons stay off and nothing goes out.
TEST(peer_key_prompt, nothing_is_sent_without_a_stored_key)
{
    peer_key empty;
    struct tcase {
        const char* what;
        // False leaves out take_record altogether, which is the state of a prompt still waiting
        // for the engine.
        bool answer;
        uint8_t result;
        // The last row carries a real key with result 2. It shows that the key alone is not
        // enough: the result must be 1 as well.
        peer_key rec;
    } cases[] = {
        {"no answer", false, 0, {}},
        {"not stored", true, 3, empty},
        {"ok but empty", true, 1, empty},
        {"error with a key", true, 2, stored(5, 1, 1)},
    };
    for (const tcase& c : cases) {
        peer_key_prompt k("p", "DialogAuthPeer");
        // take_record returns true even for a result without a key. Its return value says that the
        // answer was about this peer, not that the prompt can now be answered.
        if (c.answer) {
            ASSERT_TRUE(k.take_record(c.result, "p", c.rec));
        }
        EXPECT_FALSE(k.can_answer()) << c.what;
        peer_key out;
        // The step is none, not cancel: cancel is what a further click gives after something was
        // sent, and here nothing was.
        EXPECT_EQ(k.trust(KEY_TRUST_user, 1, out), key_prompt_step::none) << c.what;
        EXPECT_EQ(k.update(stored(9, 0, 0).key, out), key_prompt_step::none) << c.what;
        // Refused attempts must not use up the single answer, or a key arriving later could no
        // longer be acted on.
        EXPECT_FALSE(k.answered()) << c.what;
    }
}

TEST(peer_key_prompt, update_replaces_only_the_key)
{
    peer_key_prompt k("p", "DialogKeyMismatch");
    peer_key cached = stored(0x1111, 41, KEY_TRUST_user);
    // Differs from the helper's 1000, so the check below proves that the delivered time was
    // carried over and not set anew.
    cached.trust_time = 123456;
    ASSERT_TRUE(k.take_record(1, "p", cached));

    // An empty received key is never stored.
    peer_key out;
    // This refusal does not spend the answer either; the update with a real key below still sends.
    EXPECT_EQ(k.update(rsa_pubkey(), out), key_prompt_step::none);

    rsa_pubkey received = stored(0x2222, 0, 0).key;
    // The modulus changes from 0x1111 to 0x2222 while stamp 41, the trust level and the time stay
    // those of the cached record. Trust given to the peer thus survives the change of key.
    ASSERT_EQ(k.update(received, out), key_prompt_step::send);
    EXPECT_TRUE(out.key.n == received.n);
    EXPECT_EQ(out.stamp, 41u);
    EXPECT_EQ(out.trust, KEY_TRUST_user);
    EXPECT_EQ(out.trust_time, 123456u);
    // Update follows the same rule as trust: one send, then cancel.
    EXPECT_EQ(k.update(received, out), key_prompt_step::cancel);
}

TEST(peer_key_prompt, answers_about_another_peer_are_logged_and_ignored)
{
    log_capture log;
    peer_key_prompt k("p", "DialogKeyMismatch");
    // The record for "q" has stamp 9; the prompt must drop it whole, which the stamp still being 0
    // shows.
    EXPECT_FALSE(k.take_record(1, "q", stored(5, 9, 1)));
    EXPECT_FALSE(k.can_answer());
    EXPECT_EQ(k.record().stamp, 0u);
    // Change notices are matched against the peer in the same way, and the one for "p" is accepted
    // after the mismatches.
    EXPECT_FALSE(k.take_change("q"));
    EXPECT_TRUE(k.take_change("p"));
    EXPECT_TRUE(log.contains("assert id == m_peer in DialogKeyMismatch:")) << log.text();
}

TEST(peer_key_prompt, fingerprint_text_is_forty_upper_case_digits)
{
    // The empty record's fingerprint (the digest of 00 00 00).
    EXPECT_EQ(key_fingerprint_text(rsa_pubkey()), "CA96570B04E82A7076E83101A19EC1D76998F9B4");
    // Forty digits are twenty bytes at two digits each, so there is no room for separators, and a
    // leading zero of a byte has to be written.
    std::string text = key_fingerprint_text(stored(0xABCDEF, 0, 0).key);
    EXPECT_EQ(text.size(), 40u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(peer_key_prompt, managed_mode_rules)
{
    struct tcase {
        // Only the low two bits count. 0 is unmanaged, 1 to 3 are managed, and the dialogs close
        // on exactly 2. 0x80 has both bits clear and changes nothing; 0x182 leaves 2 and so does
        // both.
        uint32_t bits2;
        bool managed;
        bool close;
    } cases[] = {{0, false, false}, {0x80, false, false}, {1, true, false},
                 {2, true, true},   {3, true, false},     {0x182, true, true}};
    for (const tcase& c : cases) {
        shared_state s;
        s.bits2 = c.bits2;
        EXPECT_EQ(managed_mode(s), c.managed) << c.bits2;
        EXPECT_EQ(managed_dialogs_close(s), c.close) << c.bits2;
    }
}

TEST(alias_address, texts_that_may_become_an_alias)
{
    const uint32_t own = 0x0A000005;
    struct tcase {
        const char* text;
        alias_fault fault;
        uint32_t alias;
    } cases[] = {
        {"10.0.0.1", alias_fault::none, 0x0A000001},
        {"255.255.255.255", alias_fault::none, 0xFFFFFFFF},
        {"10.0.0", alias_fault::not_ip4, 0},
        {"10.0.0.1 ", alias_fault::not_ip4, 0},
        {"10.0.0.1.", alias_fault::not_ip4, 0},
        {"10.0.0.256", alias_fault::not_ip4, 0},
        {"0.0.0.0", alias_fault::zero, 0},
        {"10.0.0.5", alias_fault::own, 0},
        {"", alias_fault::not_ip4, 0},
        {"ten.0.0.1", alias_fault::not_ip4, 0},
        {"-1.0.0.1", alias_fault::not_ip4, 0},
    };
    for (const tcase& c : cases) {
        // A marker no row expects as an alias. A refused text must leave the caller's variable
        // alone, so the marker has to be there afterwards.
        uint32_t alias = 0xDEAD;
        EXPECT_EQ(alias_address_parse(c.text, own, alias), c.fault) << "'" << c.text << "'";
        EXPECT_EQ(alias, c.fault == alias_fault::none ? c.alias : 0xDEADu) << c.text;
    }
    EXPECT_EQ(alias_address_text(0), "");
    EXPECT_EQ(alias_address_text(0xC0A80001), "192.168.0.1");
}

TEST(peer_label_rows, rows_follow_the_macro_table_with_its_descriptions)
{
    std::vector<lbl_macro_row> rows = lbl_macro_rows();
    const char* names[] = {"$ID", "$NICK", "$PING", "$RX", "$RX_LOSS", "$RX_SPEED", "$TX",
                           "$TX_LOSS", "$TX_SPEED", "$VIP", "$VIP4", "$VIP6", "$IPALIAS", "$IP"};
    // ASSERT, because the loop indexes names by row and would run past its end if the table had
    // grown.
    ASSERT_EQ(rows.size(), std::size(names));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        // Compares addresses: each row points at the table's own entry, in table order, not at a
        // copy.
        EXPECT_EQ(rows[i].entry, &lbl_macro_table[i]);
        // The last four have no description.
        EXPECT_EQ(rows[i].tip.empty(), i >= 10) << names[i];
    }
    EXPECT_EQ(rows[1].tip, "Client name");
    EXPECT_EQ(rows[2].tip, "Ping roundtrip time");

    win32_peer p;
    p.id = "123-456-789";
    p.nickname = "anna";
    // The values come back in the order of the rows, so index 0 is $ID and index 1 is $NICK.
    std::vector<std::string> values = lbl_macro_values(rows, &p, stats_windows{});
    EXPECT_EQ(values[0], "123-456-789");
    EXPECT_EQ(values[1], "anna");
    // Without a peer there is still one text per row, each empty, so values and rows can be
    // matched by index.
    std::vector<std::string> none = lbl_macro_values(rows, nullptr, stats_windows{});
    ASSERT_EQ(none.size(), rows.size());
    for (const std::string& v : none)
        EXPECT_EQ(v, "");
}
