// The login password and account dialogs' rules without their windows: the
// checks in their order, set_pass and cli_attach as sent, the answer tables,
// and the attach texts filled as plain text.

#include "client2/ui/requests/account_dialogs.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/text/text_fill.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each constant is compared with the id that lng_symbol_id gives for the same name, so a number
// changed on one side alone fails here and is reported by name.
TEST(account_dialogs, ids_are_the_language_files)
{
    struct row {
        const char* name;
        uint32_t id;
    } rows[] = {
        {"IDD_ATTACH_ACCOUNT", IDD_ATTACH_ACCOUNT},
        {"IDD_CHG_LOGIN_PASS", IDD_CHG_LOGIN_PASS},
        {"IDD_SET_LOGIN_PASS", IDD_SET_LOGIN_PASS},
        {"IDD_LOGIN_PASS", IDD_LOGIN_PASS},
        {"IDC_ATTACH_NETS", IDC_ATTACH_NETS},
        {"IDS_ATTACH_E_HMM", IDS_ATTACH_E_HMM},
        {"IDS_ATTACH_E_NOT_FOUND", IDS_ATTACH_E_NOT_FOUND},
        {"IDS_LOGIN_PASS_E_DIFF", IDS_LOGIN_PASS_E_DIFF},
        {"IDS_LOGIN_PASS_E_EMPTY", IDS_LOGIN_PASS_E_EMPTY},
        {"IDS_LOGIN_PASS_E_DENIED", IDS_LOGIN_PASS_E_DENIED},
        {"IDS_LOGIN_PASS_E_HMM", IDS_LOGIN_PASS_E_HMM},
        {"IDS_ATTACH_OK", IDS_ATTACH_OK},
        {"IDS_E_ATTACH_NOT_ONLINE", IDS_E_ATTACH_NOT_ONLINE},
        {"IDS_E_ATTACH_MULTIPLE", IDS_E_ATTACH_MULTIPLE},
    };
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.name), r.id) << r.name;
}

TEST(account_dialogs, login_password_checks_in_order)
{
    struct row {
        const char16_t* old_pass;
        const char* stored;
        const char16_t* pass;
        const char16_t* confirm;
        dlg_check want;
    } rows[] = {
        {u"wrong", "s\xc3\xa9", u"a", u"a", dlg_error{IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED}},
        // The old password is compared as UTF-8, byte for byte.
        {u"s\u00e9", "s\xc3\xa9", u"Abc", u"abc", dlg_error{IDC_CONFIRM, IDS_LOGIN_PASS_E_DIFF}},
        {u"S\u00e9", "s\xc3\xa9", u"a", u"a", dlg_error{IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED}},
        // No stored password: the old one must be left empty.
        {u"", "", u"", u"", dlg_error{IDC_PASS, IDS_LOGIN_PASS_E_EMPTY}},
        {u"x", "", u"a", u"a", dlg_error{IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED}},
        {u"", "", u"new", u"new", std::nullopt},
    };
    for (const row& r : rows) {
        EXPECT_EQ(chg_login_pass_check(r.old_pass, r.stored, r.pass, r.confirm), r.want)
            << std::string(r.stored);
        // The set dialog runs the same two checks on the new password.
        if (std::u16string(r.old_pass) == u"" && std::string(r.stored).empty()) {
            // The set dialog has no old password, so only rows where both the old and the stored
            // one are empty apply to it: the empty new password and the accepted "new".
            EXPECT_EQ(set_login_pass_check(r.pass, r.confirm), r.want);
        }
    }
    // The table's mismatch row has a stored password and is skipped by the condition above, so the
    // set dialog's mismatch is checked here.
    EXPECT_EQ(set_login_pass_check(u"Abc", u"abc"), (dlg_error{IDC_CONFIRM, IDS_LOGIN_PASS_E_DIFF}));
}

// The two dialogs read the same codes differently. 253 is a wrong old password for the login
// password but a general error for an attach, and 252 is the unknown account for an attach but a
// general error for the login password.
TEST(account_dialogs, answers)
{
    EXPECT_EQ(chg_login_pass_answer(1), dlg_answer_end(IDOK));
    EXPECT_EQ(chg_login_pass_answer(253), dlg_answer_error(IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED));
    // 167 is no attach request here: any other code is the server's error.
    for (uint8_t other : {0, 2, 167, 252})
        EXPECT_EQ(chg_login_pass_answer(other), dlg_answer_error(IDC_OLD_PASS, IDS_LOGIN_PASS_E_HMM)) << int(other);

    // 1, 168 and 254 are handed on as they are, and attach_end_message turns these same codes into
    // a message box. The remaining codes tested become an error at the e-mail field.
    EXPECT_EQ(attach_answer(1), dlg_answer_other(1));
    EXPECT_EQ(attach_answer(168), dlg_answer_other(168));
    EXPECT_EQ(attach_answer(254), dlg_answer_other(254)); // the engine's "no answer from the servers"
    EXPECT_EQ(attach_answer(252), dlg_answer_error(IDC_EMAIL, IDS_ATTACH_E_NOT_FOUND));
    for (uint8_t other : {0, 2, 167, 253})
        EXPECT_EQ(attach_answer(other), dlg_answer_error(IDC_EMAIL, IDS_ATTACH_E_HMM)) << int(other);
}

TEST(account_dialogs, requests_carry_utf8_and_no_password_is_logged)
{
    ui_fixture f;
    // Created before the requests are sent, so that it sees the lines they log.
    log_capture logs;
    chg_login_pass_send(f.u, u"n\u00e9u", u"old");
    attach_send(f.u, u"ann@host.example", true);
    attach_send(f.u, u"b@x", false);
    ASSERT_EQ(f.link.sent.size(), 3u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("23 04") + "n\xc3\xa9u" + hex_bytes("03") + "old"));
    // The length 10 is hexadecimal, for the 16 bytes of the address. The closing byte carries the
    // bool argument, 01 here and 00 in the next request.
    EXPECT_EQ(to_hex(f.link.sent[1]), to_hex(hex_bytes("20 10") + "ann@host.example" + hex_bytes("01")));
    EXPECT_EQ(to_hex(f.link.sent[2]), to_hex(hex_bytes("20 03") + "b@x" + hex_bytes("00")));
    EXPECT_TRUE(logs.contains("ipc: sending fn_set_pass"));
    EXPECT_FALSE(logs.contains("old"));
    EXPECT_FALSE(logs.contains("n\xc3\xa9u"));
}

// Only the first %s is replaced, and the inserted argument is not scanned again: "%s" filled with
// "%s%n" stays "%s%n". Other percent signs are copied as they stand, so a format that would upset
// printf, such as "%n %s" or "100%", does no harm here.
TEST(account_dialogs, texts_take_their_argument_as_plain_text)
{
    struct row {
        const char* format;
        const char* arg;
        const char* want;
    } rows[] = {
        {"a %s b", "x", "a x b"},
        {"%n %s", "ann@host.example", "%n ann@host.example"},
        {"%s and %s", "1", "1 and %s"},
        {"no argument", "x", "no argument"},
        {"%s", "%s%n", "%s%n"},
        {"100%", "x", "100%"},
    };
    for (const row& r : rows)
        EXPECT_EQ(text_fill(r.format, r.arg), r.want) << r.format;
}

TEST(account_dialogs, attach_end_messages)
{
    // The language texts are shared state: attach_end_message is given no table, so a test must
    // load the texts it expects before it asks for a message.
    lng_parse("");
    auto ok = attach_end_message(1, u"a@b", 300000);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, lng_text(1, IDS_ATTACH_OK, 0));
    EXPECT_EQ(ok->style, uint32_t(MB_ICONASTERISK));
    EXPECT_EQ(ok->result, IDOK);

    auto multiple = attach_end_message(168, u"Ann@Host.example", 300000);
    ASSERT_TRUE(multiple);
    EXPECT_EQ(multiple->style, uint32_t(MB_ICONHAND));
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the message open. The address must appear in the letter case it was given in.
    EXPECT_EQ(multiple->text.rfind("Unable to attach client.\nAnn@Host.example is associated with multiple web accounts", 0),
              0u)
        << multiple->text;

    ASSERT_TRUE(lng_parse("IDS_E_ATTACH_MULTIPLE = \"%n %s %d\"\n"));
    // The text from the language file gets the same plain filling: %s becomes the address, while
    // %n and %d stay visible.
    EXPECT_EQ(attach_end_message(168, u"ann@host.example", 300000)->text, "%n ann@host.example %d");
    lng_parse("");
    // 252 has no closing message, because attach_answer already reports it as an error at the
    // dialog's e-mail field.
    EXPECT_FALSE(attach_end_message(252, u"a@b", 300000));
}

// The engine gives up on the servers after its Conn.Timeout: the wait and
// its end name that time in words, a part of a second counting as one.
TEST(account_dialogs, the_attach_wait_and_its_end_name_the_engines_time_out)
{
    lng_parse("");
    // The time is given in milliseconds and named in a unit that suits it: 300000 is 300 seconds,
    // so "5 minutes", and 1500 is rounded up to "2 seconds". 1000 must give the singular "1
    // second".
    const std::pair<uint32_t, const char*> cases[] = {
        {300000, "5 minutes"}, {4000, "4 seconds"}, {1500, "2 seconds"}, {1000, "1 second"}, {7200000, "2 hours"},
    };
    for (const auto& [ms, words] : cases) {
        EXPECT_EQ(attach_waiting_text(ms), std::string("Waiting for the server's answer (at most ") + words + ")...");
        auto end = attach_end_message(254, u"a@b", ms);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->text, std::string("The server did not answer the attach request within ") + words +
                                 ".\nThe client is not attached yet. Please try again later.");
        EXPECT_EQ(end->style, uint32_t(MB_ICONEXCLAMATION));
        // Unlike answer 1, which ends with IDOK, a timeout ends with IDCANCEL, as the client is
        // still not attached.
        EXPECT_EQ(end->result, IDCANCEL);
    }
}

} // namespace
