// The create and join dialogs' rules without their windows: the checks in
// their order, the two requests byte for byte, the answer tables, the
// stay-open rule, the conversion of typed text and the info text's links.

#include "client2/ui/requests/net_dialogs.h"

#include "client2/engine/cli/cli_format.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/net_results.h"
#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Builds a text of exactly n UTF-16 code units, so the rows can sit on both sides of a length
// limit, as with 64 and 65.
std::u16string units(size_t n) { return std::u16string(n, u'x'); }

TEST(net_dialogs, ids_are_the_language_files)
{
    // The name is looked up as text at run time, while the id is the constant the dialogs are
    // built with. A row fails when the two tables have drifted apart, which would make a dialog
    // show a wrong text or address a wrong control.
    struct row {
        const char* name;
        uint32_t id;
    } rows[] = {
        {"IDD_JOIN_NET", IDD_JOIN_NET},
        {"IDD_CREATE_NET", IDD_CREATE_NET},
        {"IDD_NET_PASS", IDD_NET_PASS},
        {"IDC_NAME", IDC_NAME},
        {"IDC_LABEL1", IDC_LABEL1},
        {"IDC_TEXT1", IDC_TEXT1},
        {"IDC_LABEL2", IDC_LABEL2},
        {"IDC_LABEL3", IDC_LABEL3},
        {"IDC_LABEL4", IDC_LABEL4},
        {"IDC_LABEL5", IDC_LABEL5},
        {"IDC_LABEL6", IDC_LABEL6},
        {"IDC_PASS", IDC_PASS},
        {"IDC_TEXT2", IDC_TEXT2},
        {"IDS_ERROR", IDS_ERROR},
        {"IDS_CREATE_E_NAME", IDS_CREATE_E_NAME},
        {"IDS_JOIN_PENDING", IDS_JOIN_PENDING},
        {"IDS_JOIN_REQ_REQUIRED", IDS_JOIN_REQ_REQUIRED},
        {"IDS_JOIN_AUTH_NO_PASS", IDS_JOIN_AUTH_NO_PASS},
        {"IDS_JOIN_AUTH_BAD_PASS", IDS_JOIN_AUTH_BAD_PASS},
        {"IDS_JOIN_E_NOT_FOUND", IDS_JOIN_E_NOT_FOUND},
        {"IDS_JOIN_E_OWNER", IDS_JOIN_E_OWNER},
        {"IDS_JOIN_E_DUP", IDS_JOIN_E_DUP},
        {"IDS_JOIN_E_DENIED", IDS_JOIN_E_DENIED},
        {"IDS_JOIN_E_BANNED", IDS_JOIN_E_BANNED},
        {"IDS_JOIN_E_LOCKED", IDS_JOIN_E_LOCKED},
        {"IDS_JOIN_E_SUSPENDED", IDS_JOIN_E_SUSPENDED},
        {"IDS_JOIN_E_HMM", IDS_JOIN_E_HMM},
        {"IDS_CREATE_E_PASSWORD", IDS_CREATE_E_PASSWORD},
        {"IDS_CREATE_E_DUP", IDS_CREATE_E_DUP},
        {"IDS_CREATE_E_HMM", IDS_CREATE_E_HMM},
        {"IDS_PASS_E_DIFF", IDS_PASS_E_DIFF},
        {"IDS_NET_CREATE_INFO", IDS_NET_CREATE_INFO},
    };
    // EXPECT rather than ASSERT, so that one wrong id does not hide the rows after it; the
    // streamed name tells which one failed.
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.name), r.id) << r.name;
}

// The first failing check decides the error: name length from 4 to 64 code units, then password
// against confirmation, then an empty password. The row with an empty name and passwords "a" and
// "b" breaks two rules and reports only the name. The row with both passwords empty gets through
// the comparison, because equal texts match, and is stopped by the last check.
TEST(net_dialogs, create_checks_in_order)
{
    const std::u16string emoji = u"\U0001F600"; // two code units
    struct row {
        const char* what;
        std::u16string name, pass, confirm;
        // No value means that the input may be sent; otherwise the error holds the field to blame
        // and the text to show.
        dlg_check want;
    } rows[] = {
        {"3 units", u"abc", u"pw", u"pw", dlg_error{IDC_NAME, IDS_CREATE_E_NAME}},
        {"4 units", u"abcd", u"pw", u"pw", std::nullopt},
        {"64 units", units(64), u"pw", u"pw", std::nullopt},
        {"65 units", units(65), u"pw", u"pw", dlg_error{IDC_NAME, IDS_CREATE_E_NAME}},
        {"a surrogate pair counts two", u"ab" + emoji, u"pw", u"pw", std::nullopt},
        {"three units with a pair", u"a" + emoji, u"pw", u"pw", dlg_error{IDC_NAME, IDS_CREATE_E_NAME}},
        {"blanks are not trimmed", u"  ab", u"pw", u"pw", std::nullopt},
        {"empty name before the passwords", u"", u"a", u"b", dlg_error{IDC_NAME, IDS_CREATE_E_NAME}},
        {"empty confirmation", u"home", u"pw", u"", dlg_error{IDC_PASS2, IDS_PASS_E_DIFF}},
        {"case matters", u"home", u"Secret", u"secret", dlg_error{IDC_PASS2, IDS_PASS_E_DIFF}},
        {"both empty: the comparison passes first", u"home", u"", u"", dlg_error{IDC_PASS, IDS_CREATE_E_PASSWORD}},
    };
    for (const row& r : rows)
        EXPECT_EQ(create_net_check(r.name, r.pass, r.confirm), r.want) << r.what;
}

// The join check takes no password at all, so an empty one cannot stop the request. The id obeys
// the same limits and gives the same error as a name in the create dialog: "abc" is one unit
// short, 65 units are one too many, and the 11 units of "900-000-001" pass.
TEST(net_dialogs, join_checks_only_the_id)
{
    EXPECT_EQ(join_net_check(u"abc"), (dlg_error{IDC_NAME, IDS_CREATE_E_NAME}));
    EXPECT_EQ(join_net_check(units(65)), (dlg_error{IDC_NAME, IDS_CREATE_E_NAME}));
    EXPECT_EQ(join_net_check(u"900-000-001"), std::nullopt);
}

TEST(net_dialogs, requests_byte_for_byte)
{
    // A new message for each call, so that the hex text holds the bytes of one request and nothing
    // left from the one before.
    auto create = [](const std::string& name, const std::string& pass) {
        secret_msg m;
        create_net_request(m, name, pass);
        return to_hex(m.b);
    };
    auto join = [](const std::string& id, const std::string& pass, uint8_t flag) {
        secret_msg m;
        join_net_request(m, id, pass, flag);
        return to_hex(m.b);
    };
    // 05 opens a create request. Each text follows its own length in bytes: 08 for "home-net", 02
    // for "pw".
    EXPECT_EQ(create("home-net", "pw"), to_hex(hex_bytes("05 08") + "home-net" + hex_bytes("02") + "pw"));
    // An empty password is still written, as a length of 00 with no bytes after it; the last 00 is
    // the flag. Leaving the length out would make a reader take the flag for it.
    EXPECT_EQ(join("home-net", "", 0), to_hex(hex_bytes("06 08") + "home-net" + hex_bytes("00 00")));
    EXPECT_EQ(join("home-net", "pw", 1),
              to_hex(hex_bytes("06 08") + "home-net" + hex_bytes("02") + "pw" + hex_bytes("01")));
    // A length of 128 takes two varint bytes.
    std::string name(128, 'n');
    // Eight characters of hex text are three bytes: two digits each and two blanks. 128 does not
    // fit in seven bits, so the low seven bits (0) go first with the top bit set, giving 80, and
    // the remaining 1 follows as 01.
    EXPECT_EQ(create(name, "").substr(0, 8), "05 80 01");
}

TEST(net_dialogs, senders_write_utf8_and_log_the_name_only)
{
    ui_fixture f;
    // The capture has to exist before the senders run, since the checks below read the lines they
    // write.
    log_capture logs;
    // Both texts hold a letter that is one UTF-16 unit but two UTF-8 bytes. The lengths sent must
    // count bytes: the 4 units of the name become 05 and the 6 units of the password become 07.
    ui_ipc_send_create_net(f.u, u"N\u00e4tz", u"s3cr\u00e9t");
    ui_ipc_send_join_net(f.u, u"900-000-001", u"", 1);
    // ASSERT, because the lines below index both messages and would read past the end if one had
    // not been sent.
    ASSERT_EQ(f.link.sent.size(), 2u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("05 05") + "N\xc3\xa4tz" + hex_bytes("07") + "s3cr\xc3\xa9t"));
    EXPECT_EQ(to_hex(f.link.sent[1]), to_hex(hex_bytes("06 0b") + "900-000-001" + hex_bytes("00 01")));
    EXPECT_TRUE(logs.contains("ipc: sending create_net, [N\xc3\xa4tz]\n")) << logs.text();
    EXPECT_TRUE(logs.contains("ipc: sending join_net, [900-000-001]\n")) << logs.text();
    // Searches only for the part before the accented letter, so a leaked password is found in
    // whatever encoding it was logged.
    EXPECT_FALSE(logs.contains("s3cr")) << "a password reached the log";
}

TEST(net_dialogs, create_answers)
{
    // 1 and 167 both end the dialog but with different ids, which is how the caller learns that an
    // attach has to follow.
    EXPECT_EQ(create_net_answer(1), dlg_answer_end(IDOK));
    EXPECT_EQ(create_net_answer(167), dlg_answer_end(ID_ATTACH_NEEDED));
    EXPECT_EQ(create_net_answer(15), dlg_answer_error(IDC_NAME, IDS_CREATE_E_DUP));
    EXPECT_EQ(create_net_answer(224), dlg_answer_error(IDC_NAME, IDS_NET_R_MAX_NETWORKS));
    // Only a code outside the engine's table is the dialog's own "error".
    for (uint8_t other : {0, 2, 30, 99, 200})
        EXPECT_EQ(create_net_answer(other), dlg_answer_error(IDC_NAME, IDS_CREATE_E_HMM)) << int(other);
}

TEST(net_dialogs, join_answers)
{
    struct row {
        uint8_t result;
        // Matters for code 24 alone among these rows: with an empty password the text is
        // IDS_JOIN_AUTH_NO_PASS, with a typed one IDS_JOIN_AUTH_BAD_PASS. The row for 255 sets it
        // too and still expects the offline text on the name field.
        bool empty_password;
        dlg_answer want;
    } rows[] = {
        {1, false, dlg_answer_end(IDOK)},
        {167, false, dlg_answer_end(ID_ATTACH_NEEDED)},
        {231, false, dlg_answer_other(231)},
        {24, true, dlg_answer_error(IDC_PASS, IDS_JOIN_AUTH_NO_PASS)},
        {24, false, dlg_answer_error(IDC_PASS, IDS_JOIN_AUTH_BAD_PASS)},
        // The servers answer a network they do not know with any of four.
        {16, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_NOT_FOUND)},
        {18, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_NOT_FOUND)},
        {20, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_NOT_FOUND)},
        {26, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_NOT_FOUND)},
        {21, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_OWNER)},
        {22, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_DUP)},
        {23, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_DENIED)},
        {25, false, dlg_answer_error(IDC_NAME, IDS_NET_R_FULL)},
        {225, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_SUSPENDED)},
        {230, false, dlg_answer_error(IDC_NAME, IDS_NET_R_MAX_MEMBERSHIPS)},
        {232, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_BANNED)},
        {233, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_LOCKED)},
        {254, false, dlg_answer_error(IDC_NAME, IDS_NET_R_NO_ANSWER)},
        {255, true, dlg_answer_error(IDC_NAME, IDS_NET_R_OFFLINE)},
        {99, false, dlg_answer_error(IDC_NAME, IDS_JOIN_E_HMM)},
    };
    // The code is cast to int for the message because a uint8_t would be streamed as a character.
    for (const row& r : rows)
        EXPECT_EQ(join_net_answer(r.result, r.empty_password), r.want) << int(r.result);
}

// Over all 256 codes, the command-line client words a result (its own
// text, not "[code]") exactly when a dialog does (its own text, its own
// handling, or success): attach needed, which the create dialog hands to
// the main window, read "failed, [167]" on the command line.
TEST(net_dialogs, a_code_one_client_words_the_other_words_too)
{
    // An answer counts as unworded only when it is an error carrying the dialog's own catch-all
    // text. That text differs between the dialogs, so the caller passes it in. For create, 99
    // gives IDS_CREATE_E_HMM and is unworded, while 167 ends the dialog and counts as worded.
    auto worded = [](const dlg_answer& a, uint32_t own_error) {
        return a.action != dlg_answer::act::error || a.error.text != own_error;
    };
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; code++) {
        const uint8_t c = uint8_t(code);
        // One dialog with words for the code is enough. Passing false for the empty password loses
        // nothing: it only selects between two texts for 24, and both count as worded.
        const bool dialogs = worded(create_net_answer(c), IDS_CREATE_E_HMM)
                             || worded(join_net_answer(c, false), IDS_JOIN_E_HMM)
                             || worded(attach_answer(c), IDS_ATTACH_E_HMM);
        // A code without words is expected to read as its number in brackets, such as "[99]".
        // Success is tested by itself, so its text plays no part.
        const bool cli = c == IPCR_ok || net_result_text(c) != "[" + std::to_string(code) + "]";
        EXPECT_EQ(dialogs, cli) << code << " " << net_result_text(c);
    }
}

// The network dialogs' texts of the engine table's codes are there in the
// built-in language, and codes of one meaning share them.
TEST(net_dialogs, table_codes_share_the_words_of_their_meaning)
{
    // Loads the built-in language first; the texts compared below are read from it.
    ASSERT_TRUE(lng_parse(""));
    // Holds the first text met for each meaning, as the reference for later codes with the same
    // meaning.
    std::map<net_result, std::string> by_meaning;
    for (const net_result_row& row : net_result_rows()) {
        const dlg_answer a = create_net_answer(row.code);
        if (a.action != dlg_answer::act::error || a.error.text == IDS_CREATE_E_HMM)
            continue; // attach needed ends the dialog; several accounts is the attach dialog's
        const std::string text = lng_text(1, a.error.text, 0);
        EXPECT_FALSE(text.empty()) << int(row.code);
        // emplace inserts only when the meaning is new and otherwise returns the entry already
        // there. The comparison below is therefore trivially true for the first code of a meaning
        // and a real check for each later one.
        auto [at, fresh] = by_meaning.emplace(row.meaning, text);
        EXPECT_EQ(at->second, text) << int(row.code);
    }
    // Pins the actual words for one code, which the comparisons above would not notice if they
    // changed for a whole meaning at once.
    EXPECT_EQ(lng_text(1, join_net_answer(16, false).error.text, 0), "This network does not exist");
}

TEST(net_dialogs, stay_open_rule)
{
    struct row {
        // With state 17 the low two bits of bits2 choose the case. 0 leaves the dialog open, 2
        // closes it, and 1 needs the dialog's own permission bit: the create bit does not keep a
        // join dialog open. The rows with states 16 and 2 close although bits2 is 0.
        uint32_t state, bits2, own;
        bool open;
    } rows[] = {
        {17, 0, net_create_bit, true},
        {17, 0x80, net_join_bit, true},
        {16, 0, net_create_bit, false},
        {2, 0, net_join_bit, false},
        {17, 2, net_create_bit, false},
        {17, 2 | net_create_bit, net_create_bit, false}, // the value 2 closes whatever the permission
        {17, 1, net_create_bit, false},
        {17, 1 | net_create_bit, net_create_bit, true},
        {17, 3 | net_join_bit, net_join_bit, true},
        {17, 1 | net_create_bit, net_join_bit, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(dlg_stays_open(r.state, r.bits2, r.own), r.open) << r.state << " " << std::hex << r.bits2;
}

TEST(net_dialogs, typed_text_to_utf8)
{
    // The two code units of the pair must be joined into one four-byte sequence; converting each
    // half alone would give two invalid ones.
    EXPECT_EQ(dlg_utf8(u"a\U0001F600"), "a\xf0\x9f\x98\x80");
    // Unpaired halves become U+FFFD rather than dropping the whole text.
    EXPECT_EQ(dlg_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xef\xbf\xbd" "b");
    // Built from a number because a string literal cannot name half a surrogate pair. This is the
    // lone low half; the line above has a high half followed by an ordinary letter, which must
    // survive.
    EXPECT_EQ(dlg_utf8(std::u16string(1, char16_t(0xDC00))), "\xef\xbf\xbd");
    std::u16string secret = u"pw";
    dlg_wipe(secret);
    EXPECT_TRUE(secret.empty());
}

TEST(net_dialogs, info_links_open_only_web_addresses)
{
    const std::string base = "https://www.example.test/r.asp?";
    // Base and target are joined with nothing in between, so the base has to bring its own "?".
    EXPECT_EQ(net_create_link_url(base, "page=networks"), base + "page=networks");
    // The scheme is recognised in either case, and the address comes back as it was written, not
    // lowered.
    EXPECT_EQ(net_create_link_url("HTTP://x/r.asp?", "a"), "HTTP://x/r.asp?a");
    EXPECT_EQ(net_create_link_url("", "https://example.test/"), "https://example.test/");
    // Captured from here on, so only the refused addresses below can supply the log line.
    log_capture logs;
    EXPECT_EQ(net_create_link_url("", "/usr/bin/xterm"), std::nullopt);
    EXPECT_EQ(net_create_link_url("", "file:///etc/passwd"), std::nullopt);
    // The rule looks at the joined text, so a base with another scheme is refused even though the
    // target alone looks harmless.
    EXPECT_EQ(net_create_link_url("mailto:", "a@b"), std::nullopt);
    EXPECT_EQ(net_create_link_url("https:", ""), std::nullopt);
    EXPECT_TRUE(logs.contains("not opened")) << logs.text();
}

} // namespace
