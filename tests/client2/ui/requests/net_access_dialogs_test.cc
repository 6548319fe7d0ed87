// The network access and password rules without their windows: the bits
// from the boxes, the enabling rule, the two requests with their log lines,
// the password checks and when the dialogs close.

#include "client2/ui/requests/net_access_dialogs.h"

#include "client2/ui/text/lng_symbols.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(net_access_dialogs, ids_are_the_language_files)
{
    struct row {
        const char* name;
        uint32_t id;
    } rows[] = {
        {"IDD_SET_PASS", IDD_SET_PASS},   {"IDD_NET_ACCESS", IDD_NET_ACCESS},
        {"IDC_SHOW_PASS", IDC_SHOW_PASS}, {"IDC_LOCK", IDC_LOCK},
        {"IDC_SET_PASS", IDC_SET_PASS},   {"IDC_APPROVE", IDC_APPROVE},
        {"IDS_NET_PASS_E_DIFF", IDS_NET_PASS_E_DIFF}, {"IDS_NET_PASS_E_EMPTY", IDS_NET_PASS_E_EMPTY},
    };
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.name), r.id) << r.name;
}

// Bit 0x10 enables the lock, password and approve boxes, and bit 0x08 the button that sets the
// password. A checked lock disables everything except itself, so that it can still be cleared.
TEST(net_access_dialogs, enabling_rule)
{
    struct row {
        uint32_t perm;
        bool lock_checked;
        net_access_enabled want; // lock, password, set password, approve
    } rows[] = {
        {0x18, false, {true, true, true, true}},
        {0x10, false, {true, true, false, true}},
        {0x08, false, {false, false, true, false}},
        {0x18, true, {true, false, false, false}},
        {0x00, false, {false, false, false, false}},
    };
    for (const row& r : rows)
        EXPECT_EQ(net_access_enabling(r.perm, r.lock_checked), r.want) << r.perm << " " << r.lock_checked;
}

TEST(net_access_dialogs, requests_and_their_log_lines)
{
    EXPECT_EQ(net_access_bits(true, true, true), 0x70u);
    EXPECT_EQ(net_access_bits(false, true, false), 0x20u);
    EXPECT_EQ(net_access_bits(false, false, false), 0u);

    ui_fixture f;
    log_capture logs;
    // The second word on the wire is 0x70, all three box bits together, whatever the boxes say.
    // The two requests therefore differ only in the first word. Both words are sent with the
    // highest byte first.
    ui_ipc_send_set_net_bits(f.u, "900-1", 0x70);
    ui_ipc_send_set_net_bits(f.u, "900-1", 0);
    ui_ipc_send_set_net_pass(f.u, "900-1", u"p\u00e4ss");
    ASSERT_EQ(f.link.sent.size(), 3u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("15 05") + "900-1" + hex_bytes("00000070 00000070")));
    EXPECT_EQ(to_hex(f.link.sent[1]), to_hex(hex_bytes("15 05") + "900-1" + hex_bytes("00000000 00000070")));
    EXPECT_EQ(to_hex(f.link.sent[2]), to_hex(hex_bytes("14 05") + "900-1" + hex_bytes("05") + "p\xc3\xa4ss"));
    EXPECT_TRUE(logs.contains("ipc: sending set_net_bits, [900-1] 0x00000070 0x00000070\n"));
    EXPECT_TRUE(logs.contains("ipc: sending set_net_bits, [900-1] 0x00000000 0x00000070\n"));
    EXPECT_TRUE(logs.contains("ipc: sending set_net_pass, [900-1]\n"));
    // The log line names the network but must not contain the password.
    EXPECT_FALSE(logs.contains("p\xc3\xa4ss"));
}

// The comparison comes before the test for emptiness: an empty password confirmed by "x" is
// reported as different, not as empty. Nothing is trimmed, so a single blank is a valid password.
TEST(net_access_dialogs, password_checks_in_order)
{
    EXPECT_EQ(net_pass_check(u"a", u"A"), (dlg_error{IDC_CONFIRM, IDS_NET_PASS_E_DIFF}));
    EXPECT_EQ(net_pass_check(u"", u"x"), (dlg_error{IDC_CONFIRM, IDS_NET_PASS_E_DIFF}));
    EXPECT_EQ(net_pass_check(u"", u""), (dlg_error{IDC_PASS, IDS_NET_PASS_E_EMPTY}));
    EXPECT_EQ(net_pass_check(u" ", u" "), std::nullopt);
}

// A dialog stays open only while its network exists, the permission bit it depends on is set and
// the client is online. In bits2, the value 2 alone closes it, while 1 and 3 do not: bit 1 counts
// only when bit 0 is clear.
TEST(net_access_dialogs, when_the_dialogs_stay_open)
{
    ui_fixture f;
    // The fixture's network is changed in place through this pointer, so each row sets the
    // permissions, the state and bits2 anew.
    win32_network* n = f.add_network("900-1");
    struct row {
        uint32_t perm, state, bits2, perm_bit;
        bool want;
    } rows[] = {
        {0x18, STATE_online, 0, NET_perm_access, true},
        {0x08, STATE_online, 0, NET_perm_access, false},
        {0x08, STATE_online, 0, NET_perm_password, true},
        {0x18, 2, 0, NET_perm_access, false},
        {0x18, STATE_online, 2, NET_perm_access, false},
        {0x18, STATE_online, 1, NET_perm_access, true},
        {0x18, STATE_online, 3, NET_perm_access, true},
    };
    for (const row& r : rows) {
        n->perm = r.perm;
        f.sta.state = r.state;
        f.sta.bits2 = r.bits2;
        EXPECT_EQ(net_dialog_stays_open(f.u, "900-1", r.perm_bit), r.want)
            << r.perm << " " << r.state << " " << r.bits2 << " " << r.perm_bit;
    }
    // Back to a value that keeps the dialog open. With permissions 0x18 and the online state left
    // from the last row, the two refusals below can come only from the missing network, first one
    // never added and then one taken away.
    f.sta.bits2 = 0;
    EXPECT_FALSE(net_dialog_stays_open(f.u, "900-2", NET_perm_access));
    f.u.take_network("900-1");
    EXPECT_FALSE(net_dialog_stays_open(f.u, "900-1", NET_perm_access));

    EXPECT_TRUE(set_password_stays_open(0));
    // Not every nonzero value closes the dialog: 0x80 leaves it open, while 1 and 2 close it.
    EXPECT_TRUE(set_password_stays_open(0x80));
    EXPECT_FALSE(set_password_stays_open(1));
    EXPECT_FALSE(set_password_stays_open(2));
}

} // namespace

// A password's UTF-8 length as the settings file counts it, and the check
// of the prompts whose password goes there (the limit a byte above).
TEST(net_access_dialogs, settings_passwords_are_checked_in_utf8_bytes)
{
    const struct {
        std::u16string text;
        size_t bytes;
    } rows[] = {
        {u"", 0},
        {u"abc", 3},
        {u"s\u00e9same", 7},
        {u"\u5bc6\u7801", 6},
        {u"\U0001F511", 4},             // a surrogate pair
        {std::u16string(1, u'\xd800'), 3}, // unpaired: the replacement character
    };
    for (const auto& r : rows) {
        EXPECT_EQ(password_utf8_size(r.text), r.bytes) << r.bytes;
        // The limit is inclusive: a password of exactly that many bytes passes, and a limit one
        // byte lower refuses it.
        EXPECT_FALSE(set_password_check(r.text, r.bytes));
        // For the empty password, r.bytes - 1 would wrap round to the largest size_t, a limit that
        // refuses nothing.
        if (r.bytes) {
            EXPECT_EQ(set_password_check(r.text, r.bytes - 1), (dlg_error{IDC_PASS, IDS_SET_PASS_E_LONG}));
        }
    }
    // A limit of 0 means no limit, so even 1000 characters pass.
    EXPECT_FALSE(set_password_check(std::u16string(1000, u'x'), 0));
}
