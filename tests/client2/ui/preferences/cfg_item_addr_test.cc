// The address items: how an IPv4 or host address and a port are shown,
// parsed from their two boxes (which box an error belongs to, the copies
// unchanged on any refusal) and checked as required or optional.

#include "client2/ui/preferences/cfg_item_addr.h"

#include "client2/ui/preferences/cfg_item_ids.h"

#include <gtest/gtest.h>

// An address of 0, an empty host and a port of 0 mean not set. The colon belongs to the port:
// without a port it is left out, while a port alone still shows as :12975.
TEST(cfg_item_addr, texts_show_what_is_set)
{
    struct row {
        // The first part of the address is in the highest byte: 0x0A000001 is 10.0.0.1.
        uint32_t addr;
        uint16_t port;
        const char* ip4_text;
        const char* host;
        const char* str_text;
    } rows[] = {
        {0x0A000001, 12975, "10.0.0.1:12975", "srv.example", "srv.example:12975"},
        {0x0A000001, 0, "10.0.0.1", "srv.example", "srv.example"},
        {0, 12975, ":12975", "", ":12975"},
        {0, 0, "", "", ""},
    };
    for (const row& r : rows) {
        uint32_t a = r.addr;
        uint16_t p = r.port;
        std::string h = r.host;
        // The constructors load the fields into the copies, so the texts can be checked without a
        // call to load().
        cfg_item_addr_ip4 ip4("ip4", &a, &p);
        cfg_item_addr_str str("str", &h, &p, nullptr);
        EXPECT_EQ(ip4.type(), uint32_t(CIT_addr));
        EXPECT_EQ(ip4.text(), r.ip4_text);
        EXPECT_EQ(str.text(), r.str_text);
        // edit_text() is for the address box and leaves out the port that text() appends.
        EXPECT_EQ(ip4.edit_text(), r.addr ? "10.0.0.1" : "");
        EXPECT_EQ(str.edit_text(), r.host);
    }
}

TEST(cfg_item_addr, ip4_parse_names_the_failing_box_and_changes_nothing_on_refusal)
{
    struct row {
        bool may_be_empty;
        const char* addr;
        // An empty port box gives 0 where the item may be empty, but a typed 0 is refused in both
        // modes. A blank before the port is taken; one after the address is not.
        const char* port;
        uint32_t message;
        // Also false when the parse succeeds, so it names the wrong box only together with a
        // message other than 0.
        bool addr_failed;
        uint32_t addr_after; // starts at 1.2.3.4
        uint16_t port_after; // starts at 99
    } rows[] = {
        {false, "10.0.0.1", "12975", 0, false, 0x0A000001, 12975},
        {false, "10.0.0.1", " 80", 0, false, 0x0A000001, 80},
        {false, "10.0.0.256", "80", IDS_FMT_E_ADDR_IP4, true, 0x01020304, 99},
        {false, "10.0.0", "80", IDS_FMT_E_ADDR_IP4, true, 0x01020304, 99},
        {false, "10.0.0.1 ", "80", IDS_FMT_E_ADDR_IP4, true, 0x01020304, 99},
        {false, "host", "80", IDS_FMT_E_ADDR_IP4, true, 0x01020304, 99},
        {false, "", "80", IDS_FMT_E_IP_ADDR_EMPTY, true, 0x01020304, 99},
        {false, "10.0.0.1", "", IDS_FMT_E_PORT_EMPTY, false, 0x01020304, 99},
        {false, "10.0.0.1", "0", IDS_FMT_E_PORT, false, 0x01020304, 99},
        {false, "10.0.0.1", "65536", IDS_FMT_E_PORT, false, 0x01020304, 99},
        {false, "10.0.0.1", "http", IDS_FMT_E_PORT, false, 0x01020304, 99},
        {true, "", "", 0, false, 0, 0},
        {true, "", "80", 0, false, 0, 80},
        {true, "bad", "", IDS_FMT_E_ADDR_IP4, true, 0x01020304, 99},
        {true, "", "0", IDS_FMT_E_PORT, false, 0x01020304, 99},
    };
    for (const row& r : rows) {
        uint32_t a = 0x01020304;
        uint16_t p = 99;
        cfg_item_addr_ip4 item("ip4", &a, &p);
        item.may_be_empty = r.may_be_empty;
        // Starts at the opposite of the expected value, so the test fails unless parse sets the
        // flag, on success as well.
        bool failed = !r.addr_failed;
        EXPECT_EQ(item.parse(r.addr, r.port, failed), r.message) << r.addr << " / " << r.port;
        EXPECT_EQ(failed, r.addr_failed) << r.addr << " / " << r.port;
        EXPECT_EQ(item.addr_copy, r.addr_after) << r.addr << " / " << r.port;
        EXPECT_EQ(item.port_copy, r.port_after) << r.addr << " / " << r.port;
        // After a refusal the copies still equal the fields, so this store writes the old values
        // back.
        item.store();
        EXPECT_EQ(a, r.addr_after);
        EXPECT_EQ(p, r.port_after);
    }
}

TEST(cfg_item_addr, str_parse_trims_the_host_and_requires_it_unless_it_may_be_empty)
{
    struct row {
        bool may_be_empty;
        // Spaces, tabs and line ends around the host are dropped before the check for an empty
        // one, so a box of blanks counts as empty.
        const char* host;
        const char* port;
        uint32_t message;
        bool addr_failed;
        const char* host_after; // starts as "old"
        uint16_t port_after;    // starts at 99
    } rows[] = {
        {false, "  proxy.lan \t", "3128", 0, false, "proxy.lan", 3128},
        {false, "", "3128", IDS_FMT_E_ADDR_EMPTY, true, "old", 99},
        {false, " \r\n", "3128", IDS_FMT_E_ADDR_EMPTY, true, "old", 99},
        {false, "proxy.lan", "0", IDS_FMT_E_PORT, false, "old", 99},
        {false, "proxy.lan", "", IDS_FMT_E_PORT_EMPTY, false, "old", 99},
        {true, "", "", 0, false, "", 0},
        {true, "  ", "8080", 0, false, "", 8080},
    };
    for (const row& r : rows) {
        std::string h = "old";
        uint16_t p = 99;
        cfg_item_addr_str item("str", &h, &p, nullptr);
        item.may_be_empty = r.may_be_empty;
        bool failed = !r.addr_failed;
        EXPECT_EQ(item.parse(r.host, r.port, failed), r.message) << '"' << r.host << "\" / " << r.port;
        EXPECT_EQ(failed, r.addr_failed) << '"' << r.host << '"';
        EXPECT_EQ(item.host_copy, r.host_after) << '"' << r.host << '"';
        EXPECT_EQ(item.port_copy, r.port_after) << '"' << r.host << '"';
        // Each accepted row ends with a host other than "old" and a port other than 99, so here
        // modified is the same as accepted.
        EXPECT_EQ(item.is_modified(), r.message == 0) << '"' << r.host << '"';
        item.store();
        EXPECT_EQ(h, r.host_after);
        EXPECT_EQ(p, r.port_after);
    }
}

TEST(cfg_item_addr, checks_require_both_parts_unless_they_may_be_empty)
{
    // The fields stay unset to the end of the test; the checks read the copies, which are set
    // directly below.
    uint32_t a = 0;
    uint16_t p = 0;
    std::string h;
    cfg_item_addr_ip4 ip4("ip4", &a, &p);
    cfg_item_addr_str str("str", &h, &p, nullptr);
    EXPECT_EQ(ip4.check_addr(), uint32_t(IDS_FMT_E_IP_ADDR_EMPTY));
    EXPECT_EQ(str.check_addr(), uint32_t(IDS_FMT_E_ADDR_EMPTY));
    EXPECT_EQ(ip4.check_port(), uint32_t(IDS_FMT_E_PORT_EMPTY));
    EXPECT_EQ(ip4.validate(), uint32_t(IDS_E_ADDR_PORT_EMPTY));

    ip4.addr_copy = 1;
    str.host_copy = "h";
    EXPECT_EQ(ip4.check_addr(), 0u);
    EXPECT_EQ(str.check_addr(), 0u);
    // validate() has one message for a missing address, a missing port or both: here the host is
    // set and the port is still 0.
    EXPECT_EQ(str.validate(), uint32_t(IDS_E_ADDR_PORT_EMPTY));
    str.port_copy = 1;
    EXPECT_EQ(str.validate(), 0u);

    // The address is taken away again, so that may_be_empty alone makes the three checks pass.
    ip4.addr_copy = 0;
    ip4.may_be_empty = true;
    EXPECT_EQ(ip4.check_addr(), 0u);
    EXPECT_EQ(ip4.check_port(), 0u);
    EXPECT_EQ(ip4.validate(), 0u);
}
