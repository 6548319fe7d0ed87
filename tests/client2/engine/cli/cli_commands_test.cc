// The command words: which request each sends, and which are refused
// before anything is sent.

#include "cli_test_util.h"
#include "client2/shared/ipc_types.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "client2/engine/cli/cli_commands.h"

namespace {

// Builds a message field by field.
struct mb {
    // The type byte comes first, and each call below appends its field at the end, so the order of
    // the calls is the order on the wire.
    bytes b;
    // The type is taken as an int so that the tables can write plain numbers; the cast keeps the
    // low eight bits, which holds the largest used here, 148.
    explicit mb(int type) { msg_put_u8(b, static_cast<uint8_t>(type)); }
    mb& u8(int v)
    {
        msg_put_u8(b, static_cast<uint8_t>(v));
        return *this;
    }
    mb& u32(uint32_t v)
    {
        msg_put_u32(b, v);
        return *this;
    }
    // An empty string still adds its field: the blank password of a join and the cancelled attach
    // request are both written as str(""), not left out.
    mb& str(const std::string& s)
    {
        msg_put_string(b, s);
        return *this;
    }
    // Lets a whole chain such as mb(3).u8(1) stand in a table where bytes are wanted. EXPECT_EQ
    // deduces the types of its arguments and converts nothing, so the comparisons name .b or write
    // bytes(...) themselves.
    operator bytes() const { return b; }
};

// The answer's type need not be that of the request: create (5) is answered by a 5, while set-pass
// (20), set-access (21), evict (26) and approve (27) are all answered by a 37. In the rows that
// use it, result 1 is success.
bytes result6(int type, int result) { return mb(type).u8(result).u32(0); }

// Repeats a whole string where std::string(n, c) can only repeat one byte, as characters of
// several bytes need: 85 times a character of three bytes makes exactly 255 bytes. With n of 0 the
// result is empty.
std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++)
        out += s;
    return out;
}

// The tests give 17 for an engine that is logged in and 2 for one that is not; the other fields
// keep their defaults, and a test changes them after the call.
shared_state state_with(uint32_t status)
{
    shared_state s;
    s.state = status;
    s.step_done = true;
    return s;
}

// The words of a password over its kind's limit, the window's too: a
// network's 255 bytes, the settings file's 239.
const std::string net_pass_too_long = "This password is too long: at most 255 bytes (255 letters of the English "
                                      "alphabet, 127 accented letters or 85 Chinese characters).\n";
// The letter counts are the byte limit divided by two and by three, rounded down: 239 / 2 gives
// 119 and 239 / 3 gives 79, as 255 gives 127 and 85 above. A changed limit has to change all of
// them.
const std::string settings_pass_too_long = "This password is too long: at most 239 bytes (239 letters of the English "
                                           "alphabet, 119 accented letters or 79 Chinese characters).\n";

// Only the beginning of the usage, compared as a prefix, so that the list of commands after it can
// grow without touching these tests. Its first line with the blank one after it is the banner that
// the console also prints alone.
const std::string usage_head = "Tarnell, a peer-to-peer virtual network client, ver 2.3.1.0\n\n"
                               "  usage: tarnell-2 --cli [command]\n";

// One run of the client against a fake engine. The rows fill the fields by position, so a new
// field belongs at the end with a default, as the exit code has, or every row must change.
struct sent_case {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores only, or GoogleTest refuses to register it.
    const char* name;
    std::vector<std::string> words;
    bool online;
    // What is typed at the prompts, line by line; rows that give the password as a word leave it
    // empty.
    std::string input;
    bytes request;
    // The handler sends the whole list, in this order, each time it is called, not one reply for
    // each request.
    std::vector<bytes> replies;
    // Compared whole, so it holds the prompts too: a password that was typed leaves "Password: "
    // and a line end before the result.
    std::string out;
    int code = 0; // 1: the engine answered with a failure
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Without it a failure would show the parameter as a dump of raw bytes.
void PrintTo(const sent_case& c, std::ostream* os) { *os << c.name; }

// The fixture cli_test already brings the test base class, so only the interface that adds
// GetParam() is mixed in; TestWithParam would bring that base a second time.
class cli_sent : public cli_test, public ::testing::WithParamInterface<sent_case> {};

// The exit code tells what the engine answered: 0 for success, 1 for every
// failure (scripts test it; the text alone used to tell).
TEST_P(cli_sent, sends_one_request_and_prints_its_answer)
{
    const sent_case& c = GetParam();
    fake_engine eng(socket_path());
    // State and handler are both in place before start(), so that the client's first look at the
    // engine already finds them.
    eng.state = state_with(c.online ? 17 : 2);
    eng.on_request = [&](const bytes&, fake_engine::link& l) {
        for (const bytes& r : c.replies)
            l.send(r);
    };
    eng.start();
    cli_result r = run(c.words, c.input);
    // This has to come before the requests are read: the engine must be done recording them. A
    // failure here ends the test, as the checks below would have nothing sound to look at.
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.out, r.out);
    std::vector<bytes> sent = requests_after_sync(eng);
    // A join asks right after it whether the engine took it, which a busy
    // answer would have come before, to hold its password no longer.
    if (uint8_t(c.request[0]) == IPC_join_net) {
        // Fatal on purpose, since the next line reads sent[1]; the same holds in the other branch
        // for sent[0].
        ASSERT_EQ(2u, sent.size());
        EXPECT_EQ(mb(IPC_get_network).str("").b, sent[1]);
    } else {
        ASSERT_EQ(1u, sent.size());
    }
    EXPECT_EQ(c.request, sent[0]);
}

const sent_case sent_cases[] = {
    {"login_retry", {"login", "retry"}, false, "", mb(3).u8(1), {state_msg(state_with(17))}, "Logging in .. ok\n"},
    {"logon", {"logon"}, false, "", mb(3).u8(0), {state_msg(state_with(17))}, "Logging in .. ok\n"},
    {"logout", {"logout"}, true, "", mb(4), {state_msg(state_with(2))}, "Logging out .. ok\n"},
    {"create", {"create", "abcd", "pw"}, true, "", mb(5).str("abcd").str("pw"), {result6(5, 1)},
     "Creating abcd .. ok\n"},
    {"create_prompts_until_not_blank", {"create", "abcd"}, true, "\nsecret\n", mb(5).str("abcd").str("secret"),
     {result6(5, 15)},
     "Password: \nPassword cannot be blank\nPassword: \nCreating abcd .. failed, network name is already taken\n", 1},
    // A network's limit is in bytes, the same whichever characters: 85
    // Chinese ones fill it, as 255 letters do at the prompt.
    {"create_takes_255_bytes", {"create", "abcd", repeat("\u5bc6", 85)}, true, "",
     mb(5).str("abcd").str(repeat("\u5bc6", 85)), {result6(5, 1)}, "Creating abcd .. ok\n"},
    {"join_takes_255_bytes_at_the_prompt", {"join", "net1"}, true, std::string(255, 'p') + "\n",
     mb(6).str("net1").str(std::string(255, 'p')).u8(0), {result6(6, 1)}, "Password: \nJoining net1 .. ok\n"},
    {"create_unknown_result", {"create", "abcd", "pw"}, true, "", mb(5).str("abcd").str("pw"), {result6(5, 99)},
     "Creating abcd .. failed, [99]\n", 1},
    {"create_echoes_the_name_escaped", {"create", "evil\x1b[31mred", "pw"}, true, "",
     mb(5).str("evil\x1b[31mred").str("pw"), {result6(5, 1)}, "Creating evil\\x1b[31mred .. ok\n"},
    {"set_pass", {"set-pass", "net1", "pw"}, true, "", mb(20).str("net1").str("pw"), {result6(37, 1)},
     "Setting password for net1 .. ok\n"},
    {"set_access_lock_auto", {"set-access", "net1", "lock", "auto"}, true, "",
     mb(21).str("net1").u32(0x10).u32(0x50), {result6(37, 1)}, "Setting access for net1 .. ok\n"},
    {"set_access_manual", {"set-access", "net1", "manual"}, true, "", mb(21).str("net1").u32(0x40).u32(0x40),
     {result6(37, 1)}, "Setting access for net1 .. ok\n"},
    {"approve", {"approve", "net1", "111-222-333"}, true, "", mb(27).str("net1").str("111-222-333").u8(1),
     {result6(37, 24)}, "Approve 111-222-333 in net1 .. failed, invalid password\n", 1},
    {"reject", {"reject", "net1", "111-222-333"}, true, "", mb(27).str("net1").str("111-222-333").u8(0),
     {result6(37, 1)}, "Reject 111-222-333 in net1 .. ok\n"},
    {"join_sends_blank_password", {"join", "net1"}, true, "\n", mb(6).str("net1").str("").u8(0), {result6(6, 1)},
     "Password: \nJoining net1 .. ok\n"},
    {"join_needs_approval", {"join", "net1", "pw"}, true, "", mb(6).str("net1").str("pw").u8(0), {result6(6, 231)},
     "Joining net1 .. failed, manual approval required, try with 'do-join'\n", 1},
    {"join_wrong_password", {"join", "net1", "pw"}, true, "", mb(6).str("net1").str("pw").u8(0), {result6(6, 24)},
     "Joining net1 .. failed, invalid password\n", 1},
    {"join_unknown_network", {"join", "net1", "pw"}, true, "", mb(6).str("net1").str("pw").u8(0), {result6(6, 26)},
     "Joining net1 .. failed, network not found\n", 1},
    // The engine's own answer while it cannot reach the servers, worded
    // from the table that the windows share.
    {"join_while_offline", {"join", "net1", "pw"}, true, "", mb(6).str("net1").str("pw").u8(0), {result6(6, 255)},
     "Joining net1 .. failed, not possible while offline\n", 1},
    {"do_join_waits_for_approval", {"do-join", "net1", "pw"}, true, "", mb(6).str("net1").str("pw").u8(1),
     {result6(6, 231)}, "Joining net1 .. ok, request sent, waiting for approval\n"},
    {"delete", {"delete", "net1"}, true, "", mb(7).str("net1").u8(4).u8(0), {result6(7, 1)}, "Deleting net1 .. ok\n"},
    {"leave", {"leave", "net1"}, true, "", mb(7).str("net1").u8(3).u8(0), {result6(7, 27)},
     "Leaving net1 .. failed, you are not a member\n", 1},
    {"go_online", {"go-online", "net1"}, true, "", mb(7).str("net1").u8(1).u8(0), {result6(7, 1)},
     "Going online in net1 .. ok\n"},
    {"go_online_already", {"go-online", "net1"}, true, "", mb(7).str("net1").u8(1).u8(0), {result6(7, 28)},
     "Going online in net1 .. failed, already online\n", 1},
    {"go_offline", {"go-offline", "net1"}, true, "", mb(7).str("net1").u8(2).u8(0), {result6(7, 1)},
     "Going offline in net1 .. ok\n"},
    {"evict", {"evict", "net1", "111-222-333"}, true, "", mb(26).str("net1").str("111-222-333"), {result6(37, 1)},
     "Evicting 111-222-333 from net1 .. ok\n"},
    {"list_while_offline", {"list"}, false, "", mb(38), {mb(38)}, "You have no networks.\n"},
    {"peer", {"peer", "111-222-333"}, true, "", mb(41).str("111-222-333"), {mb(41).u8(3)}, "peer not found\n", 1},
    {"network", {"network", "net1"}, true, "", mb(42).str("net1"), {mb(42).u8(3)}, "network not found\n", 1},
    {"set_nick", {"set-nick", "bob"}, true, "", mb(19).str("bob"), {mb(19).u8(1)}, "Setting nickname .. ok\n"},
    {"set_nick_refused_busy", {"set-nick", "bob"}, true, "", mb(19).str("bob"), {mb(148).u8(5)},
     "Setting nickname .. failed, busy, try again in a second\n", 1},
    {"set_nick_refused", {"set-nick", "bob"}, true, "", mb(19).str("bob"), {mb(19).u8(2)},
     "Setting nickname .. failed\n", 1},
    {"attach", {"attach", "a@b.example"}, true, "", mb(32).str("a@b.example").u8(0), {result6(32, 1)},
     "Sending attach request to a@b.example without networks .. ok\n"},
    {"attach_net", {"attach-net", "a@b.example"}, true, "", mb(32).str("a@b.example").u8(1), {result6(32, 166)},
     "Sending attach request to a@b.example with networks .. failed, already attached\n", 1},
    {"attach_unanswered_by_the_servers", {"attach", "a@b.example"}, true, "", mb(32).str("a@b.example").u8(0),
     {result6(32, IPCR_no_answer)}, "Sending attach request to a@b.example without networks .. failed, no answer from "
                                    "the servers\n", 1},
    {"cancel", {"cancel"}, true, "", mb(32).str("").u8(0), {result6(32, 164)},
     "Canceling attach request .. failed, no request to be cancelled\n", 1},
    {"check_update_not_started", {"check-update"}, false, "", mb(28), {mb(28).u8(2)},
     "Checking for updates .. failed\n", 1},
    {"vpn_alias_none", {"vpn-alias", "111-222-333", "0"}, false, "", mb(46).str("111-222-333").u32(0),
     {mb(41).u8(1)}, ""},
    {"vpn_alias_refused", {"vpn-alias", "111-222-333", "10.1.2.3"}, false, "",
     mb(46).str("111-222-333").u32(0x0a010203), {mb(41).u8(4).str("111-222-333")}, "peer not found\n", 1},
    // The peer's file could not take the alias (a full disk): not a peer
    // that the engine does not know, as it said.
    {"vpn_alias_unsaved", {"vpn-alias", "111-222-333", "10.1.2.3"}, false, "",
     mb(46).str("111-222-333").u32(0x0a010203), {mb(41).u8(2).str("111-222-333")},
     "Tarnell could not save the settings for 111-222-333 in its settings folder (is the disk full?), so they stay "
     "as they were.\n", 1},
    {"proxy_pass_offline", {"proxy-pass", "pw"}, false, "", mb(49).str("pw"), {mb(49).u8(1)},
     "Setting password for proxy .. ok.\n"},
    {"remove_proxy_pass", {"remove-proxy-pass"}, true, "", mb(49).str(""), {mb(49).u8(2)},
     "Removing proxy password .. failed.\n", 1},
};

INSTANTIATE_TEST_SUITE_P(commands, cli_sent, ::testing::ValuesIn(sent_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One run that must end before a request goes out. The online flag chooses the engine's state as
// in the table above, and there is no exit code here because each of these rows expects 1.
struct refused_case {
    const char* name;
    std::vector<std::string> words;
    bool online;
    std::string input;
    std::string out;
    // Changes the fake engine for one row. It is empty by default; a row that needs only the error
    // text after it writes {} in its place.
    std::function<void(fake_engine&)> setup = {};
    // Most refusals are told on the output; of these rows only the passwords that are too long use
    // the error stream, after the prompt has gone to the output.
    std::string err = {};
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class cli_refused : public cli_test, public ::testing::WithParamInterface<refused_case> {};

TEST_P(cli_refused, prints_why_and_sends_nothing)
{
    const refused_case& c = GetParam();
    fake_engine eng(socket_path());
    eng.state = state_with(c.online ? 17 : 2);
    // The address settings that the rows start from. The setup runs after this line and the one
    // before it, so a row can override both the state and the settings; in the other order its
    // changes would be lost.
    eng.config.core_bits = 0x20021004;
    // Calling an empty std::function throws std::bad_function_call, and most rows have no setup.
    if (c.setup)
        c.setup(eng);
    eng.start();
    cli_result r = run(c.words, c.input);
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    // The point of the whole table: a refusal that printed the right words but had already sent
    // its request would still fail here.
    EXPECT_TRUE(requests_after_sync(eng).empty());
}

// In the cancel row this follows "Canceling attach request .." on the same line, as that command
// prints its beginning before it finds that the client is offline.
const std::string offline_text = "This is an online operation and you are not logged in\n";

// The typed passwords are just past their limits: 256 bytes against 255 for a network, 240 against
// 239 for the proxy. Offline, create shows no prompt, so the login is checked before a password is
// asked for. At the end of the input a blank password ends the run instead of asking again
// forever. For the ipv6 module, "maybe" is neither answer and brings the question back, then "n"
// ends the run with nothing sent.
const refused_case refused_cases[] = {
    {"login_while_logged_in", {"login"}, true, "", "Already logged in.\n"},
    {"logout_while_offline", {"logoff"}, false, "", "Already logged out\n"},
    {"create_offline", {"create", "abcd"}, false, "", offline_text},
    {"create_blank_at_end_of_input", {"create", "abcd"}, true, "", "Password: \n"},
    // A typed password over its kind's limit is refused in words, never
    // cut: the prompt's line of 256 bytes used to end the run without a
    // word, and a proxy's of 240 went to the engine, which refused it.
    {"create_password_too_long", {"create", "abcd"}, true, std::string(256, 'x') + "\n", "Password: \n", {},
     "create: " + net_pass_too_long},
    {"set_pass_password_too_long", {"set-pass", "net1"}, true, std::string(300, 'x') + "\n", "Password: \n", {},
     "set-pass: " + net_pass_too_long},
    {"proxy_password_too_long", {"proxy-pass"}, true, std::string(240, 'x') + "\n", "Password: \n", {},
     "proxy-pass: " + settings_pass_too_long},
    {"cancel_offline", {"cancel"}, false, "", "Canceling attach request .." + offline_text},
    {"peer_offline", {"peer", "111-222-333"}, false, "", offline_text},
    {"gw_offline_after_words", {"gw-config", "net1", "dhcp"}, false, "", offline_text},
    {"ip_mode_already_set", {"set-ip-mode", "ipv4"}, true, "", "The ip mode is already set\n",
     [](fake_engine& e) { e.state.bits = 0x20021004; }},
    {"ip_mode_unsupported", {"set-ip-mode", "both"}, true, "", "The ipv6 mode is not supported on this os\n",
     [](fake_engine& e) { e.state.ipv6_level = 1; }},
    {"ip_mode_module_declined", {"set-ip-mode", "ipv6"}, true, "maybe\nn\n",
     "The ipv6 module is not loaded into the kernel. To use ipv6 addresses with\n"
     "Tarnell, ipv6 module must be loaded first, which enables ipv6 on other\n"
     "interfaces, too.\n"
     "Do you want to load ipv6 module? (y/n) Please answer with 'y' or 'n' ",
     [](fake_engine& e) { e.state.ipv6_level = 2; }},
};

INSTANTIATE_TEST_SUITE_P(commands, cli_refused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Words the client does not take are told on the error stream at once,
// before it looks for an engine (there is none here: a check that let them
// through would wait five seconds and say it cannot connect), and nothing
// reaches the output.
struct word_case {
    const char* name;
    std::vector<std::string> words;
    std::string err; // then the usage text when `usage`
    // Set for an unknown command and for too many words, where the usage helps; a wrong word of a
    // known command gets its one line only.
    bool usage = false;
};

void PrintTo(const word_case& c, std::ostream* os) { *os << c.name; }

class cli_words : public cli_test, public ::testing::WithParamInterface<word_case> {};

// No fake engine is started here, so the answer can only come from the client's own check of the
// words.
TEST_P(cli_words, are_named_at_once_without_an_engine)
{
    const word_case& c = GetParam();
    // The steady clock does not jump when the system's time is set, so the two seconds below
    // measure the run alone. They leave room for a slow machine and still lie well under the five
    // that a wait for an engine takes.
    auto start = std::chrono::steady_clock::now();
    cli_result r = run(c.words);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    if (c.usage) {
        // rfind with position 0 looks only at the start, so this asks whether the text begins with
        // the error line and the head of the usage; what follows them is left to the usage tests.
        EXPECT_EQ(0u, r.err.rfind(c.err + usage_head, 0)) << r.err;
        EXPECT_EQ("\n\n", r.err.substr(r.err.size() - 2));
    } else {
        EXPECT_EQ(c.err, r.err);
    }
}

// The edges are chosen so that one rule alone refuses each word. 65 characters of two bytes are
// 130 bytes, well within a word's 255, so it is the count of characters that rejects the name; 86
// characters of three bytes are 258, over a network password's 255. "1-+2-3" has three numbers for
// a parser that takes a sign, as strtol does, and must still be refused. Control bytes in a word
// come back as visible text: the byte 0x1b is printed as a backslash, then x1b.
const word_case word_cases[] = {
    {"unknown_command", {"frobnicate"}, "tarnell-2 --cli: unknown command 'frobnicate'\n\n", true},
    {"command_case_sensitive", {"LIST"}, "tarnell-2 --cli: unknown command 'LIST'\n\n", true},
    {"unknown_command_escaped", {"st\x1b[2Jatus", "x"}, "tarnell-2 --cli: unknown command 'st\\x1b[2Jatus'\n\n",
     true},
    {"too_many_words", std::vector<std::string>(33, "list"),
     "tarnell-2 --cli: at most 32 words of at most 255 bytes each\n\n", true},
    // A word longer than any is named, without the usage.
    {"too_long_a_word", {"set-nick", std::string(256, 'n')},
     "set-nick: word 2 ('nnnnnnnnnnnnnnnn...') has 256 bytes, more than the 255 a word may have\n"},
    {"too_long_a_name", {"create", std::string(256, 'n'), "pw"},
     "create: word 2 ('nnnnnnnnnnnnnnnn...') has 256 bytes, more than the 255 a word may have\n"},
    // A password word over its kind's limit, as the window's edit and the
    // prompt refuse it, also when it is longer than any word.
    {"proxy_pass_word_too_long", {"proxy-pass", std::string(240, 'x')}, "proxy-pass: " + settings_pass_too_long},
    {"proxy_pass_word_longer_than_a_word", {"proxy-pass", std::string(256, 'x')},
     "proxy-pass: " + settings_pass_too_long},
    {"create_password_word_too_long", {"create", "abcd", std::string(256, 'x')}, "create: " + net_pass_too_long},
    {"join_password_word_86_cjk", {"join", "abcd", repeat("\xe7\x8e\x8b", 86)}, "join: " + net_pass_too_long},
    {"do_join_password_word_too_long", {"do-join", "abcd", std::string(1000, 'x')}, "do-join: " + net_pass_too_long},
    {"set_pass_password_word_too_long", {"set-pass", "net1", std::string(256, 'x')},
     "set-pass: " + net_pass_too_long},
    // A missing or wrong word is named, not answered with the whole usage.
    {"create_without_name", {"create"}, "create: the network name is missing\n"},
    {"join_without_name", {"do-join"}, "do-join: the network name is missing\n"},
    {"leave_without_id", {"leave"}, "leave: the network id is missing\n"},
    {"evict_without_client", {"evict", "net1"}, "evict: the client id is missing\n"},
    {"evict_bad_client_id", {"evict", "net1", "111-222"},
     "evict: '111-222' is no client id (three numbers such as 900-000-001)\n"},
    {"evict_signed_client_id", {"evict", "net1", "1-+2-3"},
     "evict: '1-+2-3' is no client id (three numbers such as 900-000-001)\n"},
    {"set_access_without_word", {"set-access", "net1"}, "set-access: lock, unlock, manual or auto is missing\n"},
    {"set_access_pair_twice", {"set-access", "net1", "lock", "unlock"}, "set-access: lock or unlock only once\n"},
    {"set_access_other_word", {"set-access", "net1", "open\x1b"},
     "set-access: 'open\\x1b' is none of lock, unlock, manual and auto\n"},
    {"set_access_too_many", {"set-access", "net1", "lock", "auto", "x"}, "set-access: too many words: 'x'\n"},
    {"approve_without_client", {"approve", "net1"}, "approve: the client id is missing\n"},
    {"approve_extra_word", {"approve", "net1", "111-222-333", "x"}, "approve: too many words: 'x'\n"},
    {"attach_without_account", {"attach"}, "attach: the web account is missing\n"},
    {"vpn_alias_too_few", {"vpn-alias", "111-222-333"}, "vpn-alias: the address (or 0 for none) is missing\n"},
    {"vpn_alias_three_parts", {"vpn-alias", "111-222-333", "1.2.3"}, "vpn-alias: ip address is not valid: 1.2.3\n"},
    {"ip_mode_missing", {"set-ip-mode"}, "set-ip-mode: ipv4, ipv6 or both is missing\n"},
    {"ip_mode_other_word", {"set-ip-mode", "ipx"}, "set-ip-mode: 'ipx' is none of ipv4, ipv6 and both\n"},
    {"gw_too_few", {"gw-config", "net1"}, "gw-config: dhcp, static, del or add is missing\n"},
    {"gw_dhcp_and_static", {"gw-config", "net1", "dhcp", "static", "domain", "x"},
     "gw-config: both dhcp and static was specified\n"},
    {"gw_static_alone", {"gw-config", "net1", "static"}, "gw-config: missing arguments for static\n"},
    {"gw_first_word_unknown", {"gw-config", "net1", "bogus"}, "gw-config: invalid argument: 'bogus'\n"},
    {"gw_add_prefix_7",
     {"gw-config", "net1", "static", "net", "10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.0.1", "add",
      "10.1.0.0/7"},
     "gw-config: invalid argument for add: '10.1.0.0/7'\n"},
    {"create_long_name", {"create", std::string(65, 'n'), "pw"},
     "create: Network name must be between 4 and 64 characters long\n"},
    {"create_65_characters_of_two_bytes", {"create", repeat("\xc3\xa9", 65)},
     "create: Network name must be between 4 and 64 characters long\n"},
};

INSTANTIATE_TEST_SUITE_P(commands, cli_words, ::testing::ValuesIn(word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Forms the client takes that no other table here sends, among them the
// edges of what it judges alone, and those whose judgement needs the engine
// (which the check leaves to it).
TEST(cli_words_taken, forms_the_client_accepts_pass_the_check)
{
    // The names sit on the edges of 4 to 64 characters: 64 of three bytes are 192 bytes, and 4 of
    // two bytes are 8. An empty password word is accepted for join, just as a blank line is at its
    // prompt.
    const std::vector<std::vector<std::string>> taken = {
        {"login"},
        {"logon", "retry"},
        {"proxy-pass"},
        {"cancel"},
        {"check-update"},
        {"create", "abcd"},
        {"create", std::string(64, 'n'), "pw"},
        // 64 characters of three bytes each, and four of two: the windows
        // count characters, and so does the client.
        {"create", repeat("\xe7\x8e\x8b", 64)},
        {"join", repeat("\xc3\xa9", 4), ""},
        {"set-access", "net1", "unlock", "manual"},
        {"set-ip-mode", "ipv6"},
        {"set-ip-mode", "both"},
        {"gw-config", "net1", "dhcp", "del", "10.1.0.0/16", "add", "10.2.0.0/16"},
        {"gw-config", "net1", "static", "net", "10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.0.1", "domain", "corp",
         "dns", "10.0.0.1", "10.0.0.2"},
        {"gw-config", "net1", "del"},
        {"vpn-alias", "1-2-3", "0"},
        {"peer", "111-222-333"},
        {"attach-net", "a@b.example"},
    };
    for (const auto& w : taken) {
        // An empty optional means that the words are accepted; otherwise it holds the text of the
        // refusal, which the failure message shows beside the command.
        std::optional<cli_word_error> e = cli_commands::check(w);
        EXPECT_FALSE(e) << w[0] << ": " << (e ? e->text : "");
    }
}

using cli_usage = cli_test;

// The banner and the usage print on their own, to the error stream; the
// usage error of an unknown command is its line, then that usage.
TEST(cli_console, banner_and_usage)
{
    // Runs one action on a console whose error stream is a buffer in memory and returns what was
    // written there. The console still gets the real stdin and stdout, so text sent to the output
    // by mistake would be missing from the result.
    auto printed = [](const std::function<void(cli_console&)>& print) {
        char* buf = nullptr;
        size_t size = 0;
        FILE* err = open_memstream(&buf, &size);
        {
            // The inner block ends the console's life before its stream is closed below, so that
            // its destructor never meets a closed stream.
            cli_console con(stdin, stdout, err);
            print(con);
        }
        // The buffer and its size are only sure to be up to date after a flush or a close, so the
        // text is taken after this. Closing leaves the buffer to the caller, who frees it once it
        // is copied.
        fclose(err);
        std::string text(buf, size);
        free(buf);
        return text;
    };
    const std::string banner = printed([](cli_console& c) { c.print_banner(); });
    EXPECT_EQ("Tarnell, a peer-to-peer virtual network client, ver 2.3.1.0\n\n", banner);
    const std::string usage = printed([](cli_console& c) { c.usage(); });
    EXPECT_EQ(0u, usage.rfind(usage_head, 0)) << usage;
    EXPECT_EQ("\n\n", usage.substr(usage.size() - 2));
    // Compared with the usage captured above rather than with a literal, so this checks only that
    // the error line comes first and that the flag decides whether the usage follows.
    EXPECT_EQ("x: wrong\n" + usage, printed([](cli_console& c) { c.usage_error("x: wrong\n", true); }));
    EXPECT_EQ("x: wrong\n", printed([](cli_console& c) { c.usage_error("x: wrong\n", false); }));
}

TEST_F(cli_usage, the_usage_text)
{
    // There is no help command; any unknown word brings the whole usage to the error stream, with
    // exit code 1.
    cli_result r = run({"help"});
    EXPECT_EQ(1, r.code);
    const std::string head = "tarnell-2 --cli: unknown command 'help'\n\n" + usage_head;
    // Fatal, because the next line cuts the head off by its length and would otherwise cut in the
    // wrong place.
    ASSERT_EQ(0u, r.err.rfind(head, 0)) << r.err;
    std::string text = r.err.substr(head.size());
    EXPECT_NE(std::string::npos, text.find("  If no command is specified, tarnell-2 --cli displays its status"));
    EXPECT_EQ(std::string::npos, text.find(".exe"));
    EXPECT_EQ(std::string::npos, text.find("Brantor"));
    EXPECT_EQ("\n\n", text.substr(text.size() - 2));
    // What each command takes: names where a name is meant, ids elsewhere.
    for (const char* line : {"create <network name> [<password>]", "join <network name> [<password>]",
                             "go-online <network id>", "set-pass <network id> [<password>]", "attach <web account>"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    // The list's marks are explained, each on its own line.
    for (const char* mark : {"\n                *  online and connected", "\n                x  online, not connected",
                             "\n                !  a problem with its address"})
        EXPECT_NE(std::string::npos, text.find(mark)) << mark;
}

// gw-config takes as many words as its options use: 32, one of them of
// 255 bytes, all reach the engine.
TEST_F(cli_usage, thirty_two_words_of_255_bytes_pass)
{
    fake_engine eng(socket_path());
    // gw-config is refused while offline, so the engine must be logged in for the request to be
    // sent.
    eng.state = state_with(17);
    // Answer 3 to message 42 is "network not found", which ends the command after this first
    // look-up, so one request is all there is to expect.
    eng.on_request = [](const bytes&, fake_engine::link& l) { l.send(msg_of({42, 3})); };
    eng.start();
    std::vector<std::string> words{"gw-config", std::string(255, 'n'), "del"};
    while (words.size() < 32)
        words.push_back("10." + std::to_string(words.size()) + ".0.0/16");
    cli_result r = run(words);
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ("", r.err);
    ASSERT_EQ(1u, requests_after_sync(eng).size());
    // The network's name must arrive with all its 255 bytes, the longest a word may be.
    EXPECT_EQ(bytes(mb(42).str(words[1])), requests_after_sync(eng)[0]);
}

using cli_ip_mode = cli_test;

TEST_F(cli_ip_mode, sends_settings_with_new_address_bits)
{
    fake_engine eng(socket_path());
    eng.state = state_with(17);
    // The level decides how far an IPv6 mode gets: 1 is refused as unsupported, 2 asks to load the
    // module first, and 3 goes straight on to the settings, as wanted here.
    eng.state.ipv6_level = 3;
    eng.config.core_bits = 0x20021084; // IPv4 off: "both" turns it on again
    eng.on_request = [](const bytes&, fake_engine::link& l) { l.send(msg_of({25, 1})); };
    eng.start();
    cli_result r = run({"set-ip-mode", "both"});
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("Setting ip mode .. ok\n", r.out);
    std::vector<bytes> sent = requests_after_sync(eng);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(25, sent[0][0]);
    parser p(sent[0]);
    // Skips the type byte, checked just above, so that the reader starts at the settings
    // themselves.
    p.take(1);
    shared_config got;
    shared_config_read(p, got);
    // Nothing may follow the settings in the message; bytes left over would mean that the writer
    // and the reader disagree on the layout.
    EXPECT_TRUE(p.at_end());
    // From 0x20021084 the bit 0x80, IPv4 off, is cleared and 0x20, IPv6 on, is set; the other bits
    // stay as the engine had them.
    EXPECT_EQ(0x20021024u, got.core_bits);
    // The message carries the settings as a whole, not just the changed bits, so a field that this
    // command does not touch must go back with the engine's own value.
    EXPECT_EQ(eng.config.srv_addr, got.srv_addr);
}

TEST_F(cli_ip_mode, loads_the_ipv6_module_first_when_asked)
{
    fake_engine eng(socket_path());
    eng.state = state_with(17);
    eng.state.ipv6_level = 2;
    eng.config.core_bits = 0x20021004;
    // Two requests come in this run, so the answer depends on the type: 43, the loading of the
    // module, succeeds, and the settings that follow are refused with 4, which the client words as
    // "bad param".
    eng.on_request = [](const bytes& m, fake_engine::link& l) {
        if (m[0] == 43)
            l.send(msg_of({43, 1}));
        else
            l.send(msg_of({25, 4}));
    };
    eng.start();
    // Only the single letter counts: "yes" is not taken as "y", so the question is put again and
    // the second line answers it.
    cli_result r = run({"set-ip-mode", "ipv6"}, "yes\ny\n");
    ASSERT_TRUE(eng.finish());
    // The failure comes from the settings alone; the module was loaded, and that does not make the
    // run a success.
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos,
              r.out.find("(y/n) Please answer with 'y' or 'n' Loading ipv6 module ..Setting ip mode .. failed, bad param\n"))
        << r.out;
    std::vector<bytes> sent = requests_after_sync(eng);
    ASSERT_EQ(2u, sent.size());
    // The module has to be asked for before the settings that rely on it, so the order of the two
    // requests is checked as well as their number.
    EXPECT_EQ(msg_of({43}), sent[0]);
    parser p(sent[1]);
    p.take(1);
    shared_config got;
    shared_config_read(p, got);
    // From 0x20021004, IPv6 alone sets both 0x20, IPv6 on, and 0x80, IPv4 off, which together add
    // 0xa0.
    EXPECT_EQ(0x200210a4u, got.core_bits);
}

} // namespace

namespace {

// An engine that takes the request and never answers: the client gives up
// once the engine's own answer time-out and the margin for a login's
// look-ups have passed without a word, says so and fails; it used to wait
// forever. The clock runs ten seconds a look once the request is in.
TEST_F(cli_test, a_silent_engine_is_given_up_after_its_answer_time_out_and_a_margin)
{
    // Atomic, like the two times below, because the engine's handler writes them while the
    // client's run reads them through its clock.
    std::atomic<bool> silent{false};
    std::atomic<int64_t> now{1000000};
    std::atomic<int64_t> asked_at{0};
    // The first function tells the time in milliseconds, the second stands for sleeping and only
    // moves the time on, so nothing really waits. Once silent is set, each look adds 10000, and
    // seven looks are enough to pass 65 seconds.
    cli_clock clock{[&] { return silent ? now += 10000 : now.load(); }, [&](uint32_t ms) { now += ms; }};
    fake_engine eng(socket_path());
    eng.state = state_with(17);
    // Five seconds, in milliseconds. The message expected below says 65, which is these 5 and a
    // margin of 60.
    eng.config.conn_timeout = 5000;
    eng.on_request = [&](const bytes&, fake_engine::link&) {
        // Noted before silent is set: from then on every look at the clock jumps ahead, and a
        // start noted late would make the wait seem shorter than it was.
        asked_at = now.load();
        silent = true;
    };
    eng.start();
    cli_result r = run({"attach", "someone@example.org"}, "", clock);
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Sending attach request to someone@example.org without networks .. failed, no answer from the "
              "Tarnell service within 65 seconds\n",
              r.out);
    // A lower bound only, since the time moves in steps of ten seconds and can overshoot; it
    // catches a client that gives up too early even if its message is right.
    EXPECT_GE(now - asked_at, 5000 + int64_t(cli_answer_margin_ms));
}

} // namespace
