// The gw-config option words: their fixed order, what each takes, and the
// words left over.

#include "client2/engine/cli/cli_gw_config.h"

#include <gtest/gtest.h>

#include "common/text_forms.h"

namespace {

// One row: the option words and the state the parse must leave behind. The state is checked for
// refused words too, so a row also fixes how far parsing got before its error.
struct option_case {
    std::vector<std::string> options; // after "gw-config net1"
    std::string error;                // "" when the words parse
    // An option sets its bit once its arguments are complete: "static domain" without a name
    // leaves just GW_mode. del and add have no bit here; rows with them alone expect 0.
    uint8_t given;
    // Entries stored per list. With three addresses after dns, two are stored and the third is
    // left over; a bare "del" parses with none.
    size_t dns, del, add;
};

// Order matters: "del" then "add" parses, while "add" then "del" stops at "del" with the one added
// subnet already stored.
TEST(gw_options, order_arguments_and_leftovers)
{
    const option_case cases[] = {
        // Words left over are named with the option they follow.
        {{"dhcp", "stray", "words"}, "invalid argument for dhcp: 'stray' 'words'\n", GW_mode, 0, 0, 0},
        {{"static", "dns", "10.0.0.1", "10.0.0.2", "10.0.0.3", "domain", "x"},
         "invalid argument for static: '10.0.0.3' 'domain' 'x'\n", GW_mode | GW_dns, 2, 0, 0},
        {{"dhcp", "del", "10.1.0.0/16"}, "", GW_mode, 0, 1, 0},
        {{"static", "net", "10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.0.1", "domain", "corp", "dns",
          "10.0.0.1"},
         "", GW_mode | GW_net | GW_domain | GW_dns, 1, 0, 0},
        {{"del"}, "", 0, 0, 0, 0},
        {{"del", "10.1.0.0/16", "add", "10.2.0.0/16", "10.3.0.0/24"}, "", 0, 0, 1, 2},
        {{"add", "10.2.0.0/16", "del", "10.1.0.0/16"}, "invalid argument for add: 'del' '10.1.0.0/16'\n", 0, 0, 0, 1},
        {{"del", "10.1.0.0/33"}, "invalid argument for del: '10.1.0.0/33'\n", 0, 0, 0, 0},
        {{"static", "domain"}, "too few arguments for domain\n", GW_mode, 0, 0, 0},
        {{"static", "net", "10.0.0.1", "10.0.0.2"}, "too few arguments for net\n", GW_mode, 0, 0, 0},
        {{"static", "net", "10.0.0.1", "10.0.0", "255.255.255.0", "10.0.0.1"}, "invalid <end ip> argument\n",
         GW_mode, 0, 0, 0},
        {{"static", "net", "10.0.0.1", "10.0.0.2", "255.255.255.0", "gw"}, "invalid <default gateway> argument\n",
         GW_mode, 0, 0, 0},
        {{"static", "dns", "ns1"}, "too few arguments for dns\n", GW_mode, 0, 0, 0},
        {{"static", "dhcp"}, "missing arguments for static\n", GW_mode, 0, 0, 0},
    };
    for (const option_case& c : cases) {
        // The parser gets the whole command line, so the options begin at the third word.
        std::vector<std::string> words{"gw-config", "net1"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        // Fresh for each row, as the counts below would otherwise include entries of earlier rows.
        gw_options o;
        std::string error;
        bool ok = gw_options_parse(words, o, error);
        std::string name = ::testing::PrintToString(c.options);
        EXPECT_EQ(c.error.empty(), ok) << name;
        EXPECT_EQ(c.error, error) << name;
        EXPECT_EQ(c.given, o.given) << name;
        EXPECT_EQ(c.dns, o.dns.size()) << name;
        EXPECT_EQ(c.del, o.del.size()) << name;
        EXPECT_EQ(c.add, o.add.size()) << name;
    }
}

// The rows put the edges of the prefix length at 8 and 32, with 7 and 33 refused. A leading zero
// is still decimal: "/08" gives 255.0.0.0.
TEST(gw_options, subnet_words)
{
    struct row {
        const char* word;
        bool ok;
        // Null in the refused rows, so addr and mask may be compared only where ok is true.
        const char* addr = nullptr;
        const char* mask = nullptr;
    } rows[] = {
        {"10.1.0.0/16", true, "10.1.0.0", "255.255.0.0"},
        {"10.1.2.3/32", true, "10.1.2.3", "255.255.255.255"},
        {"10.0.0.0/08", true, "10.0.0.0", "255.0.0.0"},
        {"10.0.0.0/7", false},
        {"10.0.0.0/33", false},
        {"10.0.0.0/", false},
        {"10.0.0.0/+8", false},
        {"10.0.0.0", false},
        {"10.0.0/8", false},
        {"010.000.000.0000/8", false}, // more than 15 characters before "/"
        {"10.0.0.0/8/8", false},
    };
    for (const row& r : rows) {
        uint32_t addr = 0, mask = 0;
        EXPECT_EQ(r.ok, gw_subnet_parse(r.word, addr, mask)) << r.word;
        if (r.ok) {
            // Compared as dotted text, which keeps the rows independent of the byte order inside
            // the uint32_t.
            EXPECT_EQ(r.addr, ip4_to_text(addr)) << r.word;
            EXPECT_EQ(r.mask, ip4_to_text(mask)) << r.word;
        }
    }
}

} // namespace
