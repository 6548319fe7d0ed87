// The Info page's fields as a function of the engine's state: the name and
// account links by Bits2 and the session state, the account line, the
// connection type and the two addresses.

#include "client2/ui/preferences/page_info_view.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_builtin.h"

#include <gtest/gtest.h>

namespace {

// Each test fills a shared_state, hands it to the view functions and compares the fields that come
// back. The session state, Bits2 and the connection data are the inputs, and the language table
// supplies the link texts and words. That table is shared by the whole process, so the fixture
// loads the built-in file before each test and parses again afterwards.
struct page_info_view : ::testing::Test {
    page_info_view()
    {
        lng_parse(std::string_view(reinterpret_cast<const char*>(lng_builtin_file), lng_builtin_file_size));
    }
    // Without this, tests that run later in the same process would see the built-in texts.
    ~page_info_view() override { lng_parse(""); }

    // The email is set for every state. A row that expects "-" thus proves that the account line
    // follows Bits2 and not the mere presence of an address.
    static shared_state state(uint32_t session, uint32_t bits2)
    {
        shared_state s;
        s.state = session;
        s.bits2 = bits2;
        s.email = "ann@example.org";
        s.nickname = "ann";
        return s;
    }
};

TEST_F(page_info_view, account_line_and_links_follow_bits2_and_the_session)
{
    const std::string attach = lng_text(IDD_CONFIG_INFO, IDC_ACCOUNT_LINK, 1);
    const std::string withdraw = lng_text(IDD_CONFIG_INFO, IDC_ACCOUNT_LINK, 2);
    // These two checks guard the table: with missing or equal texts, the link comparisons could
    // not tell attach from withdraw.
    ASSERT_FALSE(attach.empty());
    ASSERT_NE(attach, withdraw);
    struct row {
        const char* what;
        uint32_t session, bits2;
        std::string account;
        bool grey, link_shown, link_enabled;
        std::string link;
        bool nick_shown, nick_enabled;
        account_link_action action;
    };
    // In Bits2, 0x80 means attached and 0x100 pending; with 0x180 attached wins, so the link
    // disappears and the line is not grey. Either of 0x1 and 0x2 hides the nickname link. Session
    // 17 enables the links that are shown, while 2 and 6 leave them disabled.
    const row cases[] = {
        {"offline", 2, 0, "-", false, true, false, attach, true, false, account_link_action::attach},
        {"online", 17, 0, "-", false, true, true, attach, true, true, account_link_action::attach},
        {"attached", 17, 0x80, "ann@example.org", false, false, false, "", true, true, account_link_action::none},
        {"pending", 17, 0x100, "ann@example.org (Pending)", true, true, true, withdraw, true, true,
         account_link_action::withdraw},
        {"both bits: attached", 17, 0x180, "ann@example.org", false, false, false, "", true, true,
         account_link_action::none},
        {"managed offline", 6, 0x2, "-", false, true, false, attach, false, false, account_link_action::attach},
        {"managed online", 17, 0x1 | 0x100, "ann@example.org (Pending)", true, true, true, withdraw, false, false,
         account_link_action::withdraw},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        const shared_state s = state(c.session, c.bits2);
        const info_view v = info_view_of(s);
        EXPECT_EQ(v.name, "ann");
        EXPECT_EQ(v.account, c.account);
        EXPECT_EQ(v.account_grey, c.grey);
        EXPECT_EQ(v.account_link_shown, c.link_shown);
        EXPECT_EQ(v.account_link_enabled, c.link_enabled);
        EXPECT_EQ(v.account_link, c.link);
        EXPECT_EQ(v.nick_link_shown, c.nick_shown);
        EXPECT_EQ(v.nick_link_enabled, c.nick_enabled);
        // The action is worked out separately from the view, but from the same state. It tells
        // what the link is for, not whether it can be used: the offline row still gives attach
        // while its link is disabled.
        EXPECT_EQ(account_link_action_of(s), c.action);
    }
}

TEST_F(page_info_view, connection_type_and_addresses)
{
    shared_state s = state(6, 0);
    // The type is already filled in, but session 6 is not online, so the session decides and the
    // type is ignored.
    s.conn.type = 1;
    info_view v = info_view_of(s);
    EXPECT_EQ(v.conn_type, "not connected");
    EXPECT_EQ(v.server, "-");
    EXPECT_EQ(v.proxy, "");
    EXPECT_FALSE(v.proxy_caption_shown);

    s.state = 17;
    // Type 3 has no text of its own and gives an empty string.
    for (auto [kind, text] : {std::pair<uint32_t, const char*>{1, "native Tarnell protocol"}, {2, "SSL"},
                              {4, "SSL through proxy"}, {3, ""}}) {
        s.conn.type = kind;
        EXPECT_EQ(info_view_of(s).conn_type, text) << kind;
    }

    // The address is read from the high byte down: C0, 00, 02, 01 is 192.0.2.1.
    s.conn.server_addr = 0xC0000201;
    s.conn.server_port = 443;
    EXPECT_EQ(info_view_of(s).server, "192.0.2.1:443");
    // A host name takes the place of the numeric address, which is still set; the port stays.
    s.conn.server_name = "srv.example.org";
    EXPECT_EQ(info_view_of(s).server, "srv.example.org:443");

    // A proxy named only by its host: the address shows, the caption not.
    s.conn.proxy_name = "proxy.lan";
    s.conn.proxy_port = 3128;
    v = info_view_of(s);
    EXPECT_EQ(v.proxy, "proxy.lan:3128");
    EXPECT_FALSE(v.proxy_caption_shown);
    // The caption depends on the numeric proxy address, so it appears only now, though the name
    // was set before.
    s.conn.proxy_addr = 0x0A000001;
    EXPECT_TRUE(info_view_of(s).proxy_caption_shown);
}

TEST_F(page_info_view, the_email_is_asked_for_only_when_attached_and_wanted)
{
    shared_state s = state(17, 0x80);
    s.account_flag = true;
    EXPECT_TRUE(info_wants_t2_info(s));
    s.account_flag = false;
    EXPECT_FALSE(info_wants_t2_info(s));
    // state() builds a new object, so the flag must be set again. With the flag on and only 0x100
    // in Bits2, the pending account alone is the reason for the refusal.
    s = state(17, 0x100);
    s.account_flag = true;
    EXPECT_FALSE(info_wants_t2_info(s));
}

} // namespace
