// What the client prints for the engine's replies and events, and how it
// treats messages that are malformed, unknown or out of place.

#include "cli_test_util.h"

#include <functional>

#include "client2/engine/cli/cli_format.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/list_records.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_peer.h"
#include "common/text_forms.h"

namespace {

// Failure here is reported but not fatal: the expectation names the bad text and the test runs on
// with whatever `a` then holds, which is zero if the parser left it alone. That is why the
// function can return a value and be used inside initialisers.
uint32_t ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

// A state that differs from the default only in its status and its step flag. `final` is true
// unless a test says otherwise, so a bare `reply_state_with(17)` is a finished step, while
// `reply_state_with(17, false)` is the same status still under way. The client treats the two
// differently: a logout goes on waiting at status 2 until its step is done.
shared_state reply_state_with(uint32_t status, bool final = true)
{
    shared_state s;
    s.state = status;
    s.step_done = final;
    return s;
}

// Builds one network line of a listing as the engine would send it: the type byte, then the record
// from the shared writer, so the tests use the product's own encoding. `joins` is a set, so
// requests reach the wire in sorted order whatever order a test names them in.
bytes list_network(const std::string& id, const std::string& name, bool online, uint32_t flags,
                   const std::set<std::string>& joins, uint32_t addr, uint32_t mask, uint32_t capacity,
                   uint32_t members, const std::string& owner)
{
    bytes m;
    msg_put_u8(m, IPC_list_network);
    // The fields are given by position, so a change in the order of the record's members has to be
    // followed here. The 0 before the owner is fixed for every test in this document.
    list_network_line_write(m, {id, name, uint8_t(online), flags, joins, addr, mask, capacity,
                                members, 0, owner});
    return m;
}

// Takes the whole record, unlike `list_network`, because the tests set different fields of it and
// leave the others at their defaults.
bytes list_peer(const list_peer_line& r)
{
    bytes m;
    msg_put_u8(m, IPC_list_peer);
    list_peer_line_write(m, r);
    return m;
}

// The record for the `peer` command, which is another type than the line of a listing: it carries
// the links, the crypto options and the authentication state that a `list_peer_line` is not given
// here.
bytes set_peer(const peer_info& r)
{
    bytes m;
    msg_put_u8(m, IPC_set_peer);
    peer_info_write(m, r);
    return m;
}

// A test sends this before the domain, since the client checks an arriving domain against the
// network that it already holds.
bytes set_network(const shared_network& n)
{
    bytes m;
    msg_put_u8(m, IPC_set_network);
    shared_network_write(m, n);
    return m;
}

// Sent after the network that the domain belongs to. The client prints the domain only if its
// `network` field equals that network's id.
bytes set_domain(const domain_info& d)
{
    bytes m;
    msg_put_u8(m, IPC_ev_set_domain);
    domain_info_write(m, d);
    return m;
}

// The writer keeps the join requests in a set: the second id is made equal
// to the first afterwards.
bytes join_request_twice()
{
    // The two ids have to differ here, or the set would keep only one of them. The replacement is
    // just as long as the text it replaces, so no length in the message changes and the repeated
    // id is the only thing wrong with it.
    bytes m = list_network("net1", "x", false, 0, {"1-1-1", "1-1-2"}, 0, 0, 1, 1, "y");
    m.replace(m.find("1-1-2"), 5, "1-1-1");
    return m;
}

// Fills the address from its first byte and leaves the bytes after `head` zero. Nothing checks the
// index, so `head` must not have more entries than the address has bytes.
ip6_bytes ip6(std::initializer_list<int> head)
{
    ip6_bytes a{};
    size_t i = 0;
    for (int b : head)
        a[i++] = static_cast<uint8_t>(b);
    return a;
}

// A gateway network "net1" whose gateway is this client, with its domain.
shared_network gateway_network()
{
    // The owner is the user name that `run_with` gives the engine, which makes the client print
    // "This computer" and the owner's lines. With these values of `perm` and `bits` the `network`
    // command shows type Gateway, status locked and approve auto. `vpn_domain` has to stay equal
    // to the name in `gateway_domain`, as `gw-config` sends its change under that name.
    shared_network n;
    n.id = "net1";
    n.name = "Office";
    n.owner = "123-456-789";
    n.perm = 0x10;
    n.bits = 0x40000 | 0x10;
    n.vpn_domain = "gw-net1";
    return n;
}

// The domain that goes with `gateway_network`: `network` repeats its id and `roaming` is set, the
// two things that the client asserts before it uses a domain. The configuration has every part
// that the `network` command prints, with two DNS servers and two subnets so that the continuation
// lines show as well. Tests copy it and change single fields, so a new value here reaches several
// expected outputs.
domain_info gateway_domain()
{
    domain_info d;
    d.name = "gw-net1";
    d.roaming = 1;
    d.gateway = 1;
    d.network = "net1";
    d.addr = ip("10.0.0.1");
    d.mask = ip("255.255.255.0");
    d.cfg.lan_dhcp = false;
    d.cfg.start_ip = ip("10.0.0.10");
    d.cfg.end_ip = ip("10.0.0.20");
    d.cfg.netmask = ip("255.255.255.0");
    d.cfg.def_gateway = ip("10.0.0.1");
    d.cfg.dns_suffix = "corp";
    d.cfg.dns_servers = {ip("10.0.0.1"), ip("10.0.0.2")};
    d.cfg.subnets = {{ip("10.1.0.0"), ip("255.255.0.0")}, {ip("10.2.0.0"), ip("255.255.0.0")}};
    return d;
}

// Fixture for a command that meets one scripted engine. Tests that need several engines in turn,
// or the client's error output checked, use `cli_test` directly and build their own.
class cli_replies : public cli_test {
protected:
    // Runs `words` against an engine logged in as 123-456-789 that answers
    // each request with `answer`.
    cli_result run_with(const std::vector<std::string>& words,
                        std::function<void(const bytes&, fake_engine::link&)> answer, shared_state state = reply_state_with(17),
                        const std::string& input = "")
    {
        // State, settings and handler are all in place before `start()`, so the engine has them
        // from the client's first message on. An empty `answer` is for runs in which no request is
        // expected. `finish()` comes after the client has ended, and the tests look at the
        // recorded requests only after it.
        eng_.state = state;
        eng_.config.username = "123-456-789";
        eng_.on_request = std::move(answer);
        eng_.start();
        cli_result r = run(words, input);
        EXPECT_TRUE(eng_.finish());
        return r;
    }

    // Built after the `cli_test` base, as C++ constructs bases before members, so `socket_path()`
    // can be used in this initialiser.
    fake_engine eng_{socket_path()};
};

// Covers the whole layout of a listing: a direct peer, an offline one and one with an address
// clash, which print with the marks "*", blank and "!".
TEST_F(cli_replies, list_of_networks_with_join_requests_and_peers)
{
    list_peer_line alice;
    alice.id = "111-222-333";
    alice.nickname = "alice";
    alice.ip4 = ip("10.0.0.6");
    // The last four bytes repeat the IPv4 address: 10, 0, 0, 6 are the groups 0a00 and 0006, and
    // with the run of zero groups shortened the text is fd54::a00:6.
    alice.ip6 = ip6({0xfd, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 6});
    alice.online = 1;
    alice.kind = 1;
    alice.tcp = 1;
    alice.endpoint = ip("127.0.0.2");
    alice.port = 4000;
    list_peer_line bob; // offline; an unusable effective address alone is no problem
    bob.id = "222-333-444";
    bob.nickname = "bob";
    bob.alias = ip("10.9.9.9");
    bob.flags = 0x00100000;
    list_peer_line carol; // online, no link, address clash
    carol.id = "333-444-555";
    carol.nickname = "carol";
    carol.ip4 = ip("10.0.0.7");
    carol.online = 1;
    carol.flags = 0x00080000;

    cli_result r = run_with({"list"}, [&](const bytes&, fake_engine::link& l) {
        l.send(list_network("net1", "Office", true, 0x40000, {"222-333-444", "111-222-333"}, ip("10.0.0.5"),
                            ip("255.255.255.0"), 5, 3, "This computer"));
        l.send(list_peer(alice));
        l.send(list_peer(bob));
        l.send(list_peer(carol));
        l.send(list_network("net2", "net2", false, 0x40000, {}, ip("10.0.0.5"), ip("255.255.255.0"), 10, 1, "None"));
        // A lone type byte 38 ends the listing, and it is also the type of the `list` request
        // itself. Without it the client would go on waiting for more lines.
        l.send(msg_of({38}));
    });
    EXPECT_EQ(0, r.code);
    // Compared as one text, blanks included, because the alignment of the columns is part of what
    // is tested: an empty address or alias still takes its full width.
    EXPECT_EQ(" * [net1]Office  capacity: 3/5, [10.0.0.5/24], owner: This computer\n"
              "     ? 111-222-333 \n"
              "     ? 222-333-444 \n"
              "     * 111-222-333   alice                      10.0.0.6          alias: not set           "
              "fd54::a00:6                               "
              "  direct      TCP  127.0.0.2:4000\n"
              "       222-333-444   bob                                          alias: 10.9.9.9          "
              "                                          \n"
              "     ! 333-444-555   carol                      10.0.0.7          alias: not set           "
              "                                            This address is also used by another peer\n"
              "   [net2]  capacity: 1/10, owner: None\n",
              r.out);
}

// The nickname column is 25 columns wide as the terminal shows it, whatever
// the script and the process's locale: an accent, a combining mark, a
// direction isolate, a vowel sign or wide CJK characters keep the address
// after it in line, and a name too long is cut between characters.
TEST_F(cli_replies, list_columns_line_up_whatever_the_script)
{
    const std::string wang = "\xe7\x8e\x8b"; // two columns in three bytes
    std::string wang12;
    for (int i = 0; i < 12; i++)
        wang12 += wang;
    // Each `shown` fills 25 columns, counted as shown and not as bytes. One "a" and twelve wide
    // characters are 1 + 24 = 25 and fit exactly. Thirteen wide ones are 26, so one goes, and the
    // 24 columns left get a blank. "ab" and twelve are 26 too: eleven stay, 2 + 22 = 24, and again
    // one blank. A cut can thus leave a column over, as half a wide character cannot be shown.
    const struct {
        std::string nickname;
        std::string shown; // the column, blanks included
    } rows[] = {
        {"alice", "alice" + std::string(20, ' ')},
        {"Jos\xc3\xa9", "Jos\xc3\xa9" + std::string(21, ' ')},
        {"Jose\xcc\x81", "Jose\xcc\x81" + std::string(21, ' ')},
        {wang + "\xe5\xb0\x8f\xe6\x98\x8e", wang + "\xe5\xb0\x8f\xe6\x98\x8e" + std::string(19, ' ')},
        {"a" + wang12, "a" + wang12},
        {wang12 + wang, wang12 + " "},
        {"ab" + wang12, "ab" + wang12.substr(0, 11 * 3) + " "},
        // Isolates and vowel signs take no column, as the C library counts
        // them; a Tangut ideograph and a reading mark take two.
        {"\xe2\x81\xa7" "Sara\xe2\x81\xa9", "\xe2\x81\xa7" "Sara\xe2\x81\xa9" + std::string(21, ' ')},
        {"\xe0\xb2\x95\xe0\xb2\xbf\xe0\xb2\x95\xe0\xb3\x86",
         "\xe0\xb2\x95\xe0\xb2\xbf\xe0\xb2\x95\xe0\xb3\x86" + std::string(23, ' ')},
        {"\xea\xa6\x8f\xea\xa6\xb6\xe1\xac\x93\xe1\xac\xbc",
         "\xea\xa6\x8f\xea\xa6\xb6\xe1\xac\x93\xe1\xac\xbc" + std::string(23, ' ')},
        {"\xf0\x98\xb4\x80\xf0\x96\xbf\xb0" + wang, "\xf0\x98\xb4\x80\xf0\x96\xbf\xb0" + wang + std::string(19, ' ')},
    };
    cli_result r = run_with({"list"}, [&](const bytes&, fake_engine::link& l) {
        l.send(list_network("net1", "net1", true, 0, {}, 0, 0, 10, 7, "None"));
        // Numbers the peers from 1, so that every row has its own id and address: the first is
        // 111-222-301 with 10.0.0.1. The id takes `n` before the address counts it up, and the
        // loop that checks the output has to count in the same way.
        uint32_t n = 1;
        for (const auto& row : rows) {
            list_peer_line p;
            p.id = "111-222-" + std::to_string(300 + n);
            p.nickname = row.nickname;
            p.ip4 = ip(("10.0.0." + std::to_string(n++)).c_str());
            l.send(list_peer(p));
        }
        l.send(msg_of({38}));
    });
    EXPECT_EQ(0, r.code);
    // Starts again at 1 and walks the rows in the order they were sent, so that each expected line
    // gets the id and address of its own row.
    uint32_t n = 1;
    for (const auto& row : rows) {
        const std::string id = "111-222-" + std::to_string(300 + n);
        const std::string head = "       " + id + "   " + row.shown + "  10.0.0." + std::to_string(n++) + " ";
        // The newline in front ties the match to the start of a line. Only this beginning is
        // compared, as the columns after it are tested elsewhere.
        EXPECT_NE(std::string::npos, r.out.find("\n" + head)) << head << "\n" << r.out;
    }
}

// Calls the function directly, with no engine. Valid UTF-8 text passes unchanged; a control
// character or a byte that is not UTF-8 becomes readable text. The backslash itself is doubled, so
// a name that really contains the four characters \x1b cannot be confused with an escaped ESC.
TEST(cli_printable, control_characters_show_as_escapes)
{
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {"plain name", "plain name"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, // UTF-8 passes
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},                  // escape sequences lose their ESC and BEL
        {"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},             // C0 and DEL
        {"\xc2\x9b" "31m", "\\u009b31m"},                            // C1 CSI as UTF-8
        {"\x9b" "31m \xff \xc3", "\\x9b31m \\xff \\xc3"},             // bytes that are not UTF-8
        {"\xc0\x9b \xed\xa0\x80", "\\xc0\\x9b \\xed\\xa0\\x80"},  // overlong form, surrogate
        {"back\\slash", "back\\\\slash"},
    };
    for (const row& r : rows)
        EXPECT_EQ(cli_printable(r.in), r.out) << r.in;
    // The length is given because a plain literal would end at the zero byte, and the test would
    // then see only "a".
    EXPECT_EQ(cli_printable(std::string("a\0b", 3)), "a\\x00b");
}

// Puts control characters into the strings that other members choose: network id, network name,
// owner and nickname.
TEST_F(cli_replies, another_members_name_cannot_drive_the_terminal)
{
    list_peer_line evil;
    evil.id = "111-222-333";
    evil.nickname = "\x1b[2J\x1b]0;x\x07";
    cli_result r = run_with({"list"}, [&](const bytes&, fake_engine::link& l) {
        l.send(list_network("n\x1b", "\x9bname", false, 0, {}, 0, 0, 1, 1, "o\r"));
        l.send(list_peer(evil));
        l.send(msg_of({38}));
    });
    EXPECT_EQ(0, r.code);
    // The search for a raw ESC covers the whole output. The expectations after it look for the
    // escaped forms, since output that merely dropped the names would also contain no ESC.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[n\\x1b]\\x9bname"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("owner: o\\x0d"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x1b[2J\\x1b]0;x\\x07"), std::string::npos) << r.out;
}

TEST_F(cli_replies, list_lines_only_while_waiting)
{
    // A listing that arrives after the command has ended is not printed.
    cli_result r = run_with({"set-nick", "bob"}, [](const bytes&, fake_engine::link& l) {
        // This answer, type 19 with result 1, completes the command. The listing after it is well
        // formed, so it is left out of the output for its timing alone.
        l.send(msg_of({19, 1}));
        l.send(list_network("net1", "net1", false, 0, {}, 0, 0, 1, 1, "None"));
    });
    EXPECT_EQ("Setting nickname .. ok\n", r.out);
}

// One row of the `peer` tests: `setup` changes the common peer that the test body builds, and
// `out` is the full output expected for it.
struct peer_case {
    const char* name;
    std::function<void(peer_info&)> setup;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the row with a
// failure; without it the object would be shown as raw bytes.
void PrintTo(const peer_case& c, std::ostream* os) { *os << c.name; }

class cli_peer_details : public cli_replies, public ::testing::WithParamInterface<peer_case> {};

TEST_P(cli_peer_details, printed_from_set_peer)
{
    // The peer that every row starts from. Its crypto value 1 | 4 is 0101 in binary, 1 in each of
    // two pairs of bits, and prints as enabled for both encryption and compression. The rows set
    // both pairs alike as well: 3 | 12 prints "any" twice, and 0 prints "(negotiating)" twice.
    peer_info p;
    p.peer.id = "111-222-333";
    p.peer.nickname = "alice";
    p.peer.bits = 0x20000000;
    p.peer.vip4_addr = ip("10.0.0.8");
    p.auth_state = 4;
    p.crypto = 1 | 4;
    p.alias = ip("10.1.1.1");
    // A link that is not active and has no remote address: it prints as stale with "n/a". Left as
    // the only link, it gives "connection : none".
    shared_link relay;
    relay.kind = 2;
    relay.state = 1;
    shared_link direct;
    direct.kind = 1;
    direct.tcp = true;
    direct.remote_ip4 = ip("127.0.0.3");
    direct.remote_port = 5000;
    direct.active = true;
    // The rows depend on this order: `resize(1)` keeps just the relay, and erasing the first
    // element keeps just the direct link.
    p.links = {relay, direct};
    // Runs after the defaults are set and before the engine can answer, so the handler below sends
    // the peer as the row wants it.
    GetParam().setup(p);
    cli_result r = run_with({"peer", "111-222-333"}, [&](const bytes&, fake_engine::link& l) {
        l.send(set_peer(p));
        // Type 41 with result 1 ends the command. The record sent before it holds what is printed.
        l.send(msg_of({41, 1}));
    });
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(GetParam().out, r.out);
}

// Has to stand above `peer_cases`: objects of a file at namespace scope are initialised in the
// order in which they are defined, and the table copies this string while it is being built.
const std::string peer_head = "    client id       : 111-222-333\n"
                              "    nickname        : alice\n";

// Each row is a small change to the common peer. Without a usable link the output ends at the
// "connection" line, so the rows for blocked and for no link expect nothing about authentication
// or the VPN.
const peer_case peer_cases[] = {
    {"direct_link_authenticated", [](peer_info&) {},
     peer_head + "    VPN alias       : 10.1.1.1\n"
                 "    connection      : direct\n"
                 "\n    authentication : completed\n"
                 "    encryption     : enabled\n"
                 "    compression    : enabled\n"
                 "    VPN status     : ok\n"
                 "    VIP address    : 10.0.0.8    \n"
                 "\n"
                 "    via relay   stale    UDP  n/a\n"
                 "  * direct      ok       TCP  127.0.0.3:5000\n"},
    {"blocked_without_link",
     [](peer_info& p) {
         // Blocked is tested together with no links and an alias of 0, which prints as "not set"
         // and not as 0.0.0.0.
         p.peer.status_bits = 0x4000;
         p.links.clear();
         p.alias = 0;
     },
     peer_head + "    VPN alias       : not set\n"
                 "    connection      : blocked\n"},
    {"no_link", [](peer_info& p) { p.links.resize(1); },
     peer_head + "    VPN alias       : 10.1.1.1\n"
                 "    connection      : none\n"},
    {"legacy_negotiating_device_down",
     [](peer_info& p) {
         p.peer.bits = 0;
         p.peer.status_bits = 0x20000 | 0x40000;
         p.crypto = 0;
         p.links.erase(p.links.begin());
     },
     peer_head + "    VPN alias       : 10.1.1.1\n"
                 "    connection      : direct\n"
                 "\n    authentication : legacy\n"
                 "    encryption     : (negotiating)\n"
                 "    compression    : (negotiating)\n"
                 "    VPN status     : error, device is down\n"
                 "\n"
                 "  * direct      ok       TCP  127.0.0.3:5000\n"},
    {"auth_error_any_options",
     [](peer_info& p) {
         // `auth_state` is still 4, which reads "completed" in the first row, so this checks that
         // the error bit wins over it. With an IPv6 address set, it follows the IPv4 one on the
         // VIP line.
         p.peer.status_bits = 0x04;
         p.crypto = 3 | 12;
         p.peer.vip6_addr = ip6({0xfd, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 8});
         p.links.erase(p.links.begin());
     },
     peer_head + "    VPN alias       : 10.1.1.1\n"
                 "    connection      : direct\n"
                 "\n    authentication : error\n"
                 "    encryption     : any\n"
                 "    compression    : any\n"
                 "    VPN status     : ok\n"
                 "    VIP address    : 10.0.0.8    fd54::a00:8\n"
                 "\n"
                 "  * direct      ok       TCP  127.0.0.3:5000\n"},
};

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(replies, cli_peer_details, ::testing::ValuesIn(peer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The user owns this network and is its gateway, which is the fullest form of the output: the
// owner's lines on status and approval, then the domain with its whole configuration.
TEST_F(cli_replies, network_details_of_a_gateway_network)
{
    cli_result r = run_with({"network", "net1"}, [](const bytes&, fake_engine::link& l) {
        l.send(set_network(gateway_network()));
        l.send(set_domain(gateway_domain()));
        // Result 1 of request 42 closes the answer. Network and domain come before it, as a client
        // that has its result waits for no more records.
        l.send(msg_of({42, 1}));
    });
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("    id       : net1\n"
              "    name     : Office\n"
              "    type     : Gateway\n"
              "    owner    : This computer\n"
              "    status   : locked\n"
              "    approve  : auto\n"
              "\n"
              "    VPN status  : ok\n"
              "    IP address  : 10.0.0.1/24\n"
              "\n"
              "    config      : static\n"
              "    start ip    : 10.0.0.10\n"
              "    end ip      : 10.0.0.20\n"
              "    netmask     : 255.255.255.0\n"
              "    def gateway : 10.0.0.1\n"
              "    domain      : corp\n"
              "    dns server  : 10.0.0.1\n"
              "                : 10.0.0.2\n"
              "    remote net  : 10.1.0.0/16\n"
              "                : 10.2.0.0/16\n",
              r.out);
}

// The same network seen by a plain member. With another owner the lines on status and approval are
// gone, and with `gateway` at 0 so is the configuration block.
TEST_F(cli_replies, network_details_of_a_member_behind_nat)
{
    shared_network n = gateway_network();
    n.owner = "999-888-777";
    n.perm = 0;
    n.bits = 0x4;
    domain_info d = gateway_domain();
    d.gateway = 0;
    d.addr = ip("10.5.0.3");
    d.cfg.ip4 = ip("10.0.0.3");
    d.cfg.mask = ip("255.255.255.0");
    cli_result r = run_with({"network", "net1"}, [&](const bytes&, fake_engine::link& l) {
        l.send(set_network(n));
        l.send(set_domain(d));
        l.send(msg_of({42, 1}));
    });
    EXPECT_EQ("    id       : net1\n"
              "    name     : Office\n"
              "    type     : Mesh\n"
              "    owner    : 999-888-777\n"
              "\n"
              "    VPN status  : ok\n"
              "    IP address  : 10.5.0.3/24\n"
              "    Auto NAT    : on\n"
              "    Remote IP   : 10.0.0.3/24\n",
              r.out);
}

// The network's id is net1 and the domain says "other", so the client logs its assertion and
// leaves the VPN part out. The log is searched for the text of the asserted expression, so
// renaming a variable in it breaks this test.
TEST_F(cli_replies, domain_of_another_network_is_not_printed)
{
    domain_info d = gateway_domain();
    d.network = "other";
    cli_result r = run_with({"network", "net1"}, [&](const bytes&, fake_engine::link& l) {
        l.send(set_network(gateway_network()));
        l.send(set_domain(d));
        l.send(msg_of({42, 1}));
    });
    EXPECT_EQ(std::string::npos, r.out.find("VPN status")) << r.out;
    EXPECT_TRUE(log_.contains("assert dom_.roaming && dom_.network == net_.id"));
}

// The command runs in two steps: it fetches the network and domain with request 42, applies the
// words to the configuration it received, and sends the result whole with request 23.
TEST_F(cli_replies, gw_config_merges_into_the_domain_and_sends_it)
{
    cli_result r = run_with({"gw-config", "net1", "static", "dns", "10.0.0.3", "10.0.0.4", "del",
                             "10.1.0.0/16", "add", "10.3.0.0/16", "10.1.0.0/16"},
                            [](const bytes& m, fake_engine::link& l) {
                                // The first byte tells the two requests apart: the fetch gets the
                                // current records, anything else gets the acceptance.
                                if (m[0] == 42) {
                                    l.send(set_network(gateway_network()));
                                    l.send(set_domain(gateway_domain()));
                                    l.send(msg_of({42, 1}));
                                } else {
                                    bytes reply = msg_of({23, 1});
                                    // The answer to request 23 names the domain after its result,
                                    // unlike the answer to 42, which is complete with the result
                                    // byte.
                                    msg_put_string(reply, "gw-net1");
                                    l.send(reply);
                                }
                            });
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("Setting gateway config .. ok\n", r.out);
    // The count is asserted before `sent[1]` is used, so a client that stopped after the fetch
    // fails the test here instead of reading past the end.
    std::vector<bytes> sent = requests_after_sync(eng_);
    ASSERT_EQ(2u, sent.size());
    parser p(sent[1]);
    EXPECT_EQ(23, msg_get_u8(p));
    EXPECT_EQ("gw-net1", msg_get_string(p));
    vpn_domain_cfg cfg;
    vpn_domain_cfg_read(p, cfg);
    // Nothing may follow the configuration in the message, so a field that only the sender knows
    // would show up here.
    EXPECT_TRUE(p.at_end());
    // Starts from the configuration that the engine sent, so the address range, netmask, gateway
    // and suffix that the command did not mention must come back unchanged. The DNS servers are
    // replaced, not added to. For the subnets, `del` takes 10.1 out and leaves 10.2, then `add`
    // appends 10.3 and 10.1: the same subnet goes from first to last place.
    vpn_domain_cfg want = gateway_domain().cfg;
    want.dns_servers = {ip("10.0.0.3"), ip("10.0.0.4")};
    want.subnets = {{ip("10.2.0.0"), ip("255.255.0.0")},
                        {ip("10.3.0.0"), ip("255.255.0.0")},
                        {ip("10.1.0.0"), ip("255.255.0.0")}};
    EXPECT_EQ(want, cfg);
}

TEST_F(cli_replies, gw_config_that_does_not_check_out_is_not_sent)
{
    cli_result r = run_with({"gw-config", "net1", "static", "net", "10.0.0.10", "10.0.1.20", "255.255.255.0",
                             "10.0.2.1"},
                            [](const bytes&, fake_engine::link& l) {
                                l.send(set_network(gateway_network()));
                                l.send(set_domain(gateway_domain()));
                                l.send(msg_of({42, 1}));
                            });
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("gw-config: <start ip> and <end ip> in different subnet\ngw-config: <default gateway> out of subnet\n",
              r.out);
    // The one request is the fetch of the current settings; the changed configuration was never
    // sent.
    EXPECT_EQ(1u, requests_after_sync(eng_).size());
}

// The engine answers with result 3 and sends no network or domain. The client prints the reason
// and also finds that it has no gateway to configure, hence two lines.
TEST_F(cli_replies, gw_config_on_a_network_without_gateway)
{
    cli_result r = run_with({"gw-config", "net1", "dhcp"},
                            [](const bytes&, fake_engine::link& l) { l.send(msg_of({42, 3})); });
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("network not found\nnot a gateway\n", r.out);
}

// One row of a scripted exchange: the state the engine starts with, the messages it sends on a
// request, and the output and exit code that must follow. `code` has a default, so rows that
// succeed leave it out.
struct flow_case {
    const char* name;
    std::vector<std::string> words;
    shared_state start;
    std::vector<bytes> events; // sent after the request
    std::string out;
    int code = 0;
};

void PrintTo(const flow_case& c, std::ostream* os) { *os << c.name; }

class cli_state_flow : public cli_replies, public ::testing::WithParamInterface<flow_case> {};

// All events are sent at once, without waiting for the client in between, so the client may find
// several in a single read and has to stop at the right one.
TEST_P(cli_state_flow, set_state_ends_the_wait)
{
    const flow_case& c = GetParam();
    cli_result r = run_with(c.words,
                            [&](const bytes&, fake_engine::link& l) {
                                for (const bytes& e : c.events)
                                    l.send(e);
                                // The engine closes if the client is still waiting.
                                l.close();
                            },
                            c.start);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.out, r.out);
}

// The step is done but the engine will try again. On a failed login this makes the client print
// "failed", start a "retrying" line and go on waiting, where the same status without the flag ends
// the command.
shared_state reconnecting(uint32_t status)
{
    shared_state s = reply_state_with(status);
    s.reconnect = true;
    return s;
}

// A logged-in state that also carries the progress of an update check. The default requester 7 is
// the number that the client takes for itself in these tests; the row with 8 shows that results
// meant for another client are passed over.
shared_state update_state(uint8_t stage, uint8_t result, const std::string& version, uint32_t requester = 7)
{
    shared_state s = reply_state_with(17);
    s.update_state = stage;
    s.update_result = result;
    s.update_version = version;
    s.update_changes = "fixes";
    s.update_package = "https://tarnell.example/pkg";
    s.update_requester = requester;
    return s;
}

// Logged in, with the given unsaved bit added to the started bit of the status byte.
shared_state unsaved_state(uint8_t unsaved)
{
    shared_state s = reply_state_with(17);
    s.status = STATUS_started | unsaved;
    return s;
}

const flow_case flow_cases[] = {
    {"login_progress_dots",
     {"login"},
     reply_state_with(2),
     {state_msg(reply_state_with(9, false)), state_msg(reply_state_with(8, false)), state_msg(reply_state_with(10, false)),
      state_msg(reply_state_with(12)), state_msg(reply_state_with(17, false)), state_msg(reply_state_with(17))},
     "Logging in ..... ok\n"},
    // The engine sends the state again as more of it changes; records that
    // come after the outcome, in the same read, print nothing more.
    {"login_says_ok_once", {"login"}, reply_state_with(2),
     {state_msg(reply_state_with(17)), state_msg(reply_state_with(17)), state_msg(reply_state_with(17))},
     "Logging in .. ok\n"},
    {"logout_says_ok_once", {"logout"}, reply_state_with(17),
     {state_msg(reply_state_with(2)), state_msg(reply_state_with(2))}, "Logging out .. ok\n"},
    // Logged in with an account or login password that a failed save (a
    // full disk) left out of the settings folder: the answer says so.
    {"login_with_an_unsaved_account", {"login"}, reply_state_with(2),
     {state_msg(reply_state_with(12)), state_msg(unsaved_state(STATUS_account_unsaved))},
     "Logging in .. ok -- the new account 123-456-789 is not saved yet (is the disk full?): Tarnell saves it as "
     "soon as it can, and a stop before then loses it\n"},
    {"login_with_an_unsaved_login_password", {"login"}, reply_state_with(2),
     {state_msg(unsaved_state(STATUS_login_pass_unsaved))},
     "Logging in .. ok -- the new login password is not saved yet (is the disk full?): Tarnell saves it as soon as "
     "it can, and a stop before then loses it\n"},
    {"login_fails_and_retries", {"login"}, reply_state_with(2),
     {state_msg(reconnecting(1)), state_msg(reply_state_with(1))}, "Logging in .. failed\nretrying   .. failed\n", 1},
    {"login_fails_then_retry_succeeds", {"login"}, reply_state_with(2),
     {state_msg(reconnecting(1)), state_msg(reply_state_with(17))}, "Logging in .. failed\nretrying   .. ok\n"},
    {"logout_waits_for_final_offline", {"logout"}, reply_state_with(17),
     {state_msg(reply_state_with(2, false)), state_msg(reply_state_with(5)), state_msg(reply_state_with(2))}, "Logging out .. ok\n"},
    {"network_request_ends_offline", {"go-online", "net1"}, reply_state_with(17),
     {state_msg(reply_state_with(2, false)), state_msg(reply_state_with(2))},
     "Going online in net1 .. failed (offline)\n", 1},
    {"reply_of_another_request_ignored", {"go-online", "net1"}, reply_state_with(17),
     {msg_of({5, 1, 0, 0, 0, 0}), msg_of({7, 1, 0, 0, 0, 0})}, "Going online in net1 .. ok\n"},
    {"update_available",
     {"check-update"},
     update_state(1, 1, ""),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "")), state_msg(update_state(1, 1, "2.4.0.0"))},
     "Checking for updates .. ok\n"
     "  A new version of Tarnell is available\n"
     "    New version  : 2.4.0.0\n"
     "    Your version : 2.3.1.0\n"
     "    Changes      : fixes\n"
     "    Download     : https://tarnell.example/pkg\n"},
    {"update_same_version", {"check-update"}, reply_state_with(17),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "")), state_msg(update_state(1, 1, "2.3.1"))},
     "Checking for updates .. ok\n  You are already running the latest version of Tarnell\n"},
    {"update_older_version", {"check-update"}, reply_state_with(17),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "")), state_msg(update_state(1, 1, "2.2.9.9"))},
     "Checking for updates .. ok\n  You are already running the latest version of Tarnell\n"},
    {"update_failed", {"check-update"}, reply_state_with(17),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "")), state_msg(update_state(1, 3, ""))},
     "Checking for updates .. failed, malformed version info\n", 1},
    {"update_bad_version_text", {"check-update"}, reply_state_with(17),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "")), state_msg(update_state(1, 1, "latest"))},
     "Checking for updates .. failed, invalid version string\n", 1},
    {"update_of_another_client_ignored", {"check-update"}, reply_state_with(17),
     {msg_of({28, 1}), state_msg(update_state(2, 1, "", 8)), state_msg(update_state(1, 1, "9.0.0.0", 8))},
     // The engine then closes the link: no answer is no success.
     "Checking for updates .. failed, the connection to the Tarnell service ended before its answer\n", 1},
};

INSTANTIATE_TEST_SUITE_P(replies, cli_state_flow, ::testing::ValuesIn(flow_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An offline state with its step done is also one that a login passes on
// its way (the session goes offline before it connects anew). The client
// asks the engine something that changes nothing and ends the login as
// stopped only when the state is still that one once the answer comes (the
// engine answers after the states of the turn it is in); where the
// account's policy manages the client, the engine refuses the question,
// which answers it as well.
using cli_login_rest = cli_test;

// Each case sends one list of messages on the login and another on the client's question, so the
// test controls what the client knows before and after it asks.
TEST_F(cli_login_rest, a_login_ends_stopped_only_when_the_engine_rests_offline)
{
    const std::string stopped = "the login was stopped: Tarnell went offline before it was logged in (a logout, or "
                                "the power button of the Tarnell window)\n";
    // The first two cases stay at status 2 until the question is answered, and the login fails. In
    // the third, status 8 has arrived before the answer, so the answer ends nothing and the login
    // goes on to 17.
    const struct {
        const char* name;
        std::vector<bytes> after_login;
        std::vector<bytes> after_question;
        std::string out;
        std::string err;
    } cases[] = {
        {"stopped",
         {state_msg(reply_state_with(4)), state_msg(reply_state_with(2, false)), state_msg(reply_state_with(2))},
         {msg_of({IPC_get_network, IPCR_not_found})},
         "Logging in .. failed\n",
         stopped},
        {"stopped, managed",
         {state_msg(reply_state_with(4)), state_msg(reply_state_with(2))},
         {msg_of({IPC_req_refused, IPCR_denied})},
         "Logging in .. failed\n",
         stopped},
        {"on its way",
         {state_msg(reply_state_with(4)), state_msg(reply_state_with(2)), state_msg(reply_state_with(8, false))},
         {msg_of({IPC_get_network, IPCR_not_found}), state_msg(reply_state_with(9, false)),
          state_msg(reply_state_with(17))},
         "Logging in ..... ok\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so its recorded requests are those of this case alone. It
        // uses the same socket path each time, which is why it lives inside the loop and is
        // finished before the next one is built; `cli_replies` is not the fixture here, as its own
        // engine would take that path too.
        fake_engine eng(socket_path());
        eng.on_request = [&](const bytes& msg, fake_engine::link& l) {
            // The connection stays open after the login's events. If it closed, the client would
            // fail for that reason and not because of the state.
            if (uint8_t(msg[0]) == IPC_login) {
                for (const bytes& e : c.after_login)
                    l.send(e);
                return;
            }
            for (const bytes& e : c.after_question)
                l.send(e);
            // The engine closes if the client is still waiting.
            l.close();
        };
        eng.start();
        cli_result r = run({"login"});
        EXPECT_TRUE(eng.finish());
        // An expected error text means exit code 1, and none means 0, so the table needs no column
        // for the code.
        EXPECT_EQ(c.err.empty() ? 0 : 1, r.code);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        // The question is compared byte for byte, and the count of two shows that the client asked
        // once and did not repeat the login.
        bytes question = msg_of({IPC_get_network});
        msg_put_string(question, "");
        ASSERT_EQ(2u, requests_after_sync(eng).size());
        EXPECT_EQ(question, requests_after_sync(eng)[1]);
    }
}

using cli_login_retry = cli_test;

// A login while the engine waits to try again: the request starts that try
// at once. For an account with a login password the try sends the password
// that the engine holds, not one typed at this login, which says so and
// does not take its refusal as its own (from a script: no password asked
// for after it); for one without, the refusal is of the computer's key,
// told as before.
TEST_F(cli_login_retry, a_login_during_a_wait_to_try_again_starts_it)
{
    const struct {
        const char* name;
        uint32_t bits;
        std::string out;
        std::string err;
    } cases[] = {
        {"with a login password", 0x80000000,
         "Another login is under way, with the login password that Tarnell holds, not one typed here: this login "
         "waits for its answer.\nLogging in .. failed\n",
         "the other login's password was refused (the server's code 5), not one typed here, and no terminal to ask "
         "for it at, so no login was sent: run tarnell-2 --cli login at a terminal, or enter it in the Tarnell window "
         "(tarnell-2-ui), whose power button asks for it\n"},
        {"without", 0, "Logging in .. failed\n",
         "this computer's key refused (the server's code 5): tell your Tarnell administrator\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is between two attempts: its step is done and `reconnect` is set.
        // `create_acc` is off, so the account already exists.
        shared_state waiting = reconnecting(3);
        waiting.bits = c.bits;
        waiting.create_acc = false;
        // Copied from the waiting state so that the account's bits stay the same. Clearing
        // `reconnect` makes the refusal final; left set, the client would wait for another try.
        // The server's code 5 is the number that appears in both error texts.
        shared_state refused = waiting;
        refused.state = 1;
        refused.reconnect = false;
        refused.error = 8;
        refused.server_code = 5;
        fake_engine eng(socket_path());
        eng.state = waiting;
        // The engine holds a password only where the account has one, which is what the first
        // case's message about the held password depends on.
        eng.config.login_pass = c.bits ? "held" : "";
        eng.on_request = [&](const bytes&, fake_engine::link& l) {
            l.send(state_msg(refused));
            l.close();
        };
        eng.start();
        cli_result r = run({"login"});
        EXPECT_TRUE(eng.finish());
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        // A single request, the login, proves that the client neither stored a password nor tried
        // again after the refusal.
        ASSERT_EQ(1u, requests_after_sync(eng).size());
        EXPECT_EQ(IPC_login, uint8_t(requests_after_sync(eng)[0][0]));
    }
}

// A login's requests that the engine answers busy (another command-line
// client's change came within the engine's second): each goes again until
// the engine takes it, the settings record with the typed password as the
// login request; a login that the engine ends meanwhile (another client's)
// is this one's outcome, with no request more; and past the limit of ten
// seconds the run fails with the limit in words, no login sent. The
// settings record went once more and a second busy answer ended the run
// with "failed, busy", the typed password lost; a login request answered
// busy ended it at once.
TEST_F(cli_login_retry, a_login_answered_busy_goes_again_until_the_engine_takes_it)
{
    const std::string busy_words =
        "Tarnell took no request of this login within 10 seconds: it takes one change a second from command-line "
        "clients, and other clients' changes kept coming first, so no login was sent: try again\n";
    // The rows separate the two requests of a login. A typed password has to be stored with a
    // settings record first; without one only the login request is sent. The last row never gets
    // past the settings record.
    const struct {
        const char* name;
        bool typed;        // the account needs the password, typed at the prompt
        int busy_settings; // busy answers to the settings record, -1 for every one
        int busy_logins;   // busy answers to the login request, -1 for every one
        bool logged_in_meanwhile; // the first busy login answer comes with another login's outcome
        std::string out;
        std::string err;
    } cases[] = {
        {"a typed password", true, 3, 2, false, "Login password: \nLogging in .. ok\n", ""},
        {"no password to type", false, 0, 3, false, "Logging in .. ok\n", ""},
        {"logged in meanwhile", false, 0, 1, true, "Logging in .. ok\n", ""},
        {"busy past the limit", true, -1, 0, false, "Login password: \nLogging in .. failed\n", busy_words},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shared_state offline = reply_state_with(2);
        // These two fields and the empty password in the engine's settings below are what make the
        // client ask. In the other rows the engine holds a password or the account needs none, so
        // there is no prompt.
        if (c.typed) {
            offline.bits = 0x80000000;
            offline.create_acc = false;
        }
        fake_engine eng(socket_path());
        eng.state = offline;
        eng.config.login_pass = c.typed ? "" : "held";
        // Copies to count down, because the checks after the run need the original numbers.
        int busy_settings = c.busy_settings;
        int busy_logins = c.busy_logins;
        eng.on_request = [&](const bytes& msg, fake_engine::link& l) {
            const bool settings = uint8_t(msg[0]) == IPC_set_config;
            int& busy = settings ? busy_settings : busy_logins;
            // A count of -1 is not zero and is never lowered, so every request is answered busy. A
            // positive count reaches zero and the next request is accepted.
            if (busy != 0) {
                if (busy > 0)
                    busy--;
                l.send(msg_of({IPC_req_refused, IPCR_busy}));
                // The other login's outcome follows the refusal directly, so the client learns
                // that it is logged in while it waits to send its request again.
                if (c.logged_in_meanwhile)
                    l.send(state_msg(reply_state_with(17)));
            } else if (settings) {
                l.send(msg_of({IPC_set_config, IPCR_ok}));
            } else {
                l.send(state_msg(reply_state_with(17)));
            }
        };
        eng.start();
        // The password is followed by a newline, as a user would end it at the prompt. The rows
        // without a prompt get no input.
        cli_result r = run({"login"}, c.typed ? "Typed4Login\n" : "");
        EXPECT_TRUE(eng.finish());
        EXPECT_EQ(c.err.empty() ? 0 : 1, r.code);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        // The two kinds of request are counted apart, and any third kind fails the expectation in
        // the `else` branch.
        size_t settings = 0, logins = 0;
        for (const bytes& m : requests_after_sync(eng)) {
            if (uint8_t(m[0]) == IPC_set_config) {
                settings++;
                // Each settings record carries the typed password.
                EXPECT_NE(std::string::npos, std::string(m.begin(), m.end()).find("Typed4Login"));
            } else {
                EXPECT_EQ(IPC_login, uint8_t(m[0]));
                logins++;
            }
        }
        if (c.busy_settings >= 0) {
            // Each busy answer costs one more request: 3 refusals make 4 settings records, and 2
            // refusals make 3 logins. When another login came through meanwhile, the first login
            // request stays the only one.
            EXPECT_EQ(c.typed ? size_t(c.busy_settings + 1) : 0u, settings);
            EXPECT_EQ(c.logged_in_meanwhile ? 1u : size_t(c.busy_logins + 1), logins);
        } else {
            // Past the limit: a step of 200 ms for ten seconds.
            EXPECT_GE(settings, 10u);
            EXPECT_EQ(0u, logins);
        }
    }
}

// A typed login password that waits out the engine's busy answers while
// another login logs the engine in goes again, marked as typed for a
// login, and the engine, which holds another, refuses it (IPCR_logged_in):
// the login fails saying that its password was not used, and sends no
// login. It said " ok" once the engine was logged in, its password having
// taken the place of the accepted one.
TEST_F(cli_login_retry, a_typed_password_that_waited_while_another_login_logged_in_is_not_used)
{
    shared_state offline = reply_state_with(2);
    offline.bits = 0x80000000;
    offline.create_acc = false;
    fake_engine eng(socket_path());
    eng.state = offline;
    eng.config.login_pass = "";
    // Captured by reference, so the first request turns it off and each later one gets the other
    // answer.
    bool busy = true;
    eng.on_request = [&](const bytes&, fake_engine::link& l) {
        if (busy) {
            busy = false;
            l.send(msg_of({IPC_req_refused, IPCR_busy}));
            l.send(state_msg(reply_state_with(17)));
        } else {
            l.send(msg_of({IPC_set_config, IPCR_logged_in}));
        }
    };
    eng.start();
    cli_result r = run({"login"}, "Typed4Login\n");
    EXPECT_TRUE(eng.finish());
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Login password: \nLogging in .. failed\n", r.out);
    EXPECT_EQ("Tarnell logged in meanwhile (another login) with the login password that it holds, so the one typed "
              "here was not used: Tarnell stays logged in\n",
              r.err);
    const std::vector<bytes> sent = requests_after_sync(eng);
    ASSERT_EQ(2u, sent.size());
    for (const bytes& m : sent) {
        EXPECT_EQ(IPC_set_config, uint8_t(m[0]));
        // The mark that the password was typed for a login is the last byte of the record. It has
        // to be on the repeated record as well as on the first, since the engine decides by it
        // when the repeat arrives.
        EXPECT_EQ(IPC_config_for_login, uint8_t(m.back()));
    }
}

// With no words the program shows its status. The state has `reconnect` set and still prints as
// plain "offline", and an email with this value of `bits2` is marked as pending.
TEST_F(cli_replies, status_display_without_command)
{
    shared_state s = reconnecting(2);
    s.nickname = "bob";
    s.own_ip4 = ip("10.0.0.9");
    s.vip6_addr = ip6({0xfd, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 9});
    s.bits2 = 0x100;
    s.email = "bob@tarnell.example";
    // No handler is given: everything shown comes from the state and settings that the client
    // receives when it connects.
    cli_result r = run_with({}, nullptr, s);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("  version    : 2.3.1.0\n"
              "  pid        : 4321\n"
              "  status     : offline\n"
              "  client id  : 123-456-789\n"
              "  address    : 10.0.0.9    fd54::a00:9\n"
              "  nickname   : bob\n"
              "  Web account: bob@tarnell.example (pending)\n"
              "\n",
              r.out);
}

// A new account or login password that a failed save left out of the
// settings folder is said in the status line, whatever the state.
TEST_F(cli_replies, status_display_says_what_is_not_saved_yet)
{
    // The last row is the control: its text ends in a newline right after "ready", so any note
    // added to a fully saved state would make it fail.
    const struct {
        uint32_t state;
        uint8_t unsaved;
        const char* line;
    } cases[] = {
        {17, STATUS_account_unsaved,
         "  status     : ready -- the new account 123-456-789 is not saved yet (is the disk full?): Tarnell saves it "
         "as soon as it can, and a stop before then loses it\n"},
        {2, STATUS_login_pass_unsaved,
         "  status     : offline -- the new login password is not saved yet (is the disk full?): Tarnell saves it as "
         "soon as it can, and a stop before then loses it\n"},
        {17, 0, "  status     : ready\n"},
    };
    for (const auto& c : cases) {
        shared_state s = reply_state_with(c.state);
        s.status = STATUS_started | c.unsaved;
        // Runs on the fixture's one engine in every turn of the loop, so `fake_engine` has to
        // allow `start()` again after `finish()`.
        cli_result r = run_with({}, nullptr, s);
        EXPECT_EQ(0, r.code);
        EXPECT_NE(std::string::npos, r.out.find(c.line)) << r.out;
    }
}

// `account_flag` tells the client that the account's data is out of date. It sends one request and
// prints only when a state with the flag cleared has come, so the old email must not appear.
TEST_F(cli_replies, status_display_waits_for_the_account_refresh)
{
    shared_state s = reply_state_with(17);
    s.bits2 = 0x80;
    s.account_flag = true;
    s.email = "old@tarnell.example";
    cli_result r = run_with({},
                            [](const bytes&, fake_engine::link& l) {
                                // A new state and not a copy of `s`, with both the flag and the
                                // email changed: the expected output shows that the client prints
                                // from this one.
                                shared_state fresh = reply_state_with(17);
                                fresh.bits2 = 0x80;
                                fresh.account_flag = false;
                                fresh.email = "new@tarnell.example";
                                l.send(state_msg(fresh));
                            },
                            s);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("  version    : 2.3.1.0\n"
              "  pid        : 4321\n"
              "  status     : ready\n"
              "  client id  : 123-456-789\n"
              "  address    : \n"
              "  nickname   : \n"
              "  Web account: new@tarnell.example\n"
              "\n",
              r.out);
    ASSERT_EQ(1u, requests_after_sync(eng_).size());
    // The whole request is compared, and the count before it shows that the client asked once.
    EXPECT_EQ(msg_of({33, 147}), requests_after_sync(eng_)[0]);
}

// `log` is the text that has to appear in the client's log. The output for the user is the same
// for every row and stands in the test itself.
struct bad_case {
    const char* name;
    bytes msg;
    std::string log;
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class cli_bad_message : public cli_replies, public ::testing::WithParamInterface<bad_case> {};

// Whatever the engine sends, the client logs it, closes the link and ends
// with a failure; it never hangs or crashes.
TEST_P(cli_bad_message, after_the_request_closes_the_link)
{
    cli_result r = run_with({"set-nick", "bob"}, [](const bytes&, fake_engine::link& l) {
        l.send(GetParam().msg);
        // A valid answer sent right after the bad message. If the client read on, it would print
        // "ok" and exit with 0, so the failure below proves that it stopped.
        l.send(msg_of({19, 1})); // not read any more
    });
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Setting nickname .. failed, the connection to the Tarnell service ended before its answer\n", r.out);
    EXPECT_TRUE(log_.contains(GetParam().log)) << log_.text();
}

// Adds one byte to a message that is otherwise complete, for the rule that a record must end
// exactly where its message ends.
bytes with_tail(bytes m)
{
    m.push_back('\0');
    return m;
}

// The log tells three kinds of error apart: a message of a wrong form, an unknown type, and a
// known type at the wrong time. An empty message has no type byte and is logged as malformed with
// type 0, while a real type byte 0 is unknown. The lengths are tested from both sides: type 19 has
// one byte too many, type 5 one too few. The second hello is refused for its place in the
// exchange, not its form.
const bad_case bad_cases[] = {
    {"empty", bytes(), "ipc: malformed message, type 0\n"},
    {"type_zero", msg_of({0}), "ipc: unknown message type 0\n"},
    {"attach_needed", msg_of({147}), "ipc: unknown message type 147\n"},
    {"remote_test", msg_of({150, 0, 0}), "ipc: unknown message type 150\n"},
    {"reply_too_long", msg_of({19, 1, 0}), "ipc: malformed message, type 19\n"},
    {"other_reply_too_short", msg_of({5, 1, 0, 0, 0}), "ipc: malformed message, type 5\n"},
    {"state_with_tail", with_tail(state_msg(reply_state_with(17))), "ipc: malformed message, type 129\n"},
    {"state_cut_short", state_msg(reply_state_with(17)).substr(0, 20), "ipc: malformed message, type 129\n"},
    {"list_line_cut_short", list_network("net1", "x", false, 0, {}, 0, 0, 1, 1, "y").substr(0, 12),
     "ipc: malformed message, type 39\n"},
    {"join_requests_twice", join_request_twice(),
     "ipc: malformed message, type 39\n"},
    {"settings_cut_short", msg_of({146, 0}), "ipc: malformed message, type 146\n"},
    {"online_refused_with_tail", msg_of({151, 0}), "ipc: malformed message, type 151\n"},
    {"hello_again", msg_of({1, 28, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7}),
     "ipc: invalid state 3 for message 1\n"},
};

INSTANTIATE_TEST_SUITE_P(replies, cli_bad_message, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler also gets the engine itself, because most rows start from its correct reply and
// shorten, extend or change it.
struct handshake_case {
    const char* name;
    std::function<void(const bytes&, fake_engine::link&, fake_engine&)> answer;
    std::string out;
    std::string log;
};

void PrintTo(const handshake_case& c, std::ostream* os) { *os << c.name; }

class cli_bad_handshake : public cli_replies, public ::testing::WithParamInterface<handshake_case> {};

TEST_P(cli_bad_handshake, ends_with_exit_code_1_and_sends_nothing)
{
    // Hooks `on_message` and not `on_request`, as the exchange goes wrong before any command is
    // sent. The handler therefore sees the hello and sync messages and has to answer them itself.
    eng_.on_message = [this](const bytes& m, fake_engine::link& l) { GetParam().answer(m, l, eng_); };
    cli_result r = run_with({"list"}, nullptr);
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(GetParam().out, r.out);
    EXPECT_TRUE(log_.contains(GetParam().log)) << log_.text();
    // Looks through everything the engine received, the handshake included, for the type of the
    // `list` request. A client that gave up in time has sent none.
    for (const bytes& m : eng_.received())
        EXPECT_NE(38, m[0]);
}

// A first byte of 1 is the hello; rows that fail later answer it properly first. The protocol
// number is changed before the reply is built, and this mismatch is told to the user instead of
// only logged. In the last row the four raw bytes are a length, highest byte first: 0x00100001 is
// 1048577, one more than 1 MiB, and it is refused from the length alone, as no body follows.
const handshake_case handshake_cases[] = {
    {"hello_reply_short",
     [](const bytes&, fake_engine::link& l, fake_engine& e) { l.send(e.hello_reply().substr(0, 21)); }, "",
     "ipc: malformed message, type 1\n"},
    {"hello_reply_long",
     [](const bytes&, fake_engine::link& l, fake_engine& e) { l.send(with_tail(e.hello_reply())); }, "",
     "ipc: malformed message, type 1\n"},
    {"other_protocol",
     [](const bytes&, fake_engine::link& l, fake_engine& e) {
         e.protocol = 26;
         l.send(e.hello_reply());
     },
     "protocol version mismatch, [28] vs. engine [26 \"2.3.1.0\"]\n", ""},
    {"event_before_hello_reply",
     [](const bytes&, fake_engine::link& l, fake_engine&) { l.send(state_msg(reply_state_with(2))); }, "",
     "ipc: invalid state 1 for message 129\n"},
    {"sync_reply_short",
     [](const bytes& m, fake_engine::link& l, fake_engine& e) {
         l.send(m[0] == 1 ? e.hello_reply() : e.sync_reply().substr(0, 40));
     },
     "", "ipc: malformed message, type 2\n"},
    {"closed_during_sync",
     [](const bytes& m, fake_engine::link& l, fake_engine& e) {
         if (m[0] == 1)
             l.send(e.hello_reply());
         else
             l.close();
     },
     "", "ipc: io closed\n"},
    {"frame_too_big",
     [](const bytes&, fake_engine::link& l, fake_engine&) { l.send_raw(msg_of({0x00, 0x10, 0x00, 0x01})); }, "",
     "ipc: error 'too big' - 1048577\n"},
};

INSTANTIATE_TEST_SUITE_P(replies, cli_bad_handshake, ::testing::ValuesIn(handshake_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
