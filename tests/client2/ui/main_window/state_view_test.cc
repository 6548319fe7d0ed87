// What the main window makes of the engine's state record: the address
// label by the IPv6 bits, and the error box by error kind and code.

#include "client2/shared/shared_state.h"
#include "client2/ui/main_window/state_view.h"

#include "client2/ui/text/lng.h"

#include <gtest/gtest.h>

namespace {

TEST(state_view, address_label_by_the_ipv6_bits)
{
    shared_state st;
    st.own_ip4 = 0x0A000005;
    st.vip6_addr = {0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0, 0, 0, 0, 5};
    const struct {
        uint32_t bits;
        const char* text;
        bool small;
    } cases[] = {
        {0, "10.0.0.5", false},
        {0x80, "10.0.0.5", false}, // IPv6-only means nothing without an IPv6 address
        {0x20, "10.0.0.5 / fd54:6172:6e65:6c6c::5", true},
        {0x20 | 0x80, "fd54:6172:6e65:6c6c::5", false},
    };
    for (const auto& c : cases) {
        st.bits = c.bits | 0x1000;
        const address_text a = address_text_of(st);
        EXPECT_EQ(a.text, c.text) << c.bits;
        EXPECT_EQ(a.small_font, c.small) << c.bits;
    }
}

TEST(state_view, error_box_only_for_the_client_that_caused_it)
{
    shared_state st;
    st.state = 1;
    st.status_client = 42;
    EXPECT_TRUE(error_box_wanted(st, 42));
    EXPECT_FALSE(error_box_wanted(st, 43));
    st.reconnect = true;
    EXPECT_FALSE(error_box_wanted(st, 42));
    st.reconnect = false;
    st.state = 2;
    EXPECT_FALSE(error_box_wanted(st, 42));
}

TEST(state_view, error_box_by_kind_and_code)
{
    const struct {
        uint32_t kind, code;
        bool retryable, was_online;
        bool shown;
        uint32_t text;
        bool question;
    } cases[] = {
        // Defaults: lost after online, the monitoring question when
        // retryable, else the plain failure.
        {0, 0, false, true, true, 474, false},
        {0, 0, true, false, true, 472, true},
        {0, 0, false, false, true, 480, false},
        {1, 99, false, false, true, 480, false},
        // The server answered with an error code.
        {4, 2, false, false, true, 477, false},
        {4, 3, true, false, true, 477, false},
        {4, 5, false, false, false, 0, false},
        {4, 7, false, false, true, 475, false},
        {4, 12, false, false, true, 478, false},
        {4, 236, false, false, true, 473, true},
        {4, 248, false, true, true, 472, true},
        {4, 99, true, false, true, 472, true},
        {4, 99, false, true, true, 474, false},
        // The login was denied.
        {8, 248, false, false, true, 472, true},
        {8, 1, true, true, true, 476, false},
    };
    for (const auto& c : cases) {
        shared_state st;
        st.state = 1;
        st.error = c.kind;
        st.server_code = c.code;
        st.retryable = c.retryable;
        error_box box;
        EXPECT_EQ(error_box_of(st, c.was_online, login_refusal::key, box), c.shown) << c.kind << "/" << c.code;
        if (!c.shown)
            continue;
        EXPECT_EQ(box.text, c.text) << c.kind << "/" << c.code;
        EXPECT_EQ(box.question, c.question) << c.kind << "/" << c.code;
    }

    // Retryable after a session that was online: the lost text, flagged.
    shared_state st;
    st.retryable = true;
    error_box box;
    ASSERT_TRUE(error_box_of(st, true, login_refusal::key, box));
    EXPECT_EQ(box.text, 474u);
    EXPECT_FALSE(box.question);
    EXPECT_TRUE(box.retryable_after_online);
    EXPECT_EQ(box.reason, 0u);
}

// A refused login names the refused proof with the server's code and says
// what the window offers: with a login password on the account (bit 31)
// the power button asks for it, whatever the settings keep; without one the
// power button would offer the same password or key again, so the user is
// sent to the administrator.
TEST(state_view, a_refused_login_says_which_proof_and_what_to_do)
{
    ASSERT_TRUE(lng_parse(""));
    const std::string denied = "The Tarnell server has denied your login request.\n\n";
    const std::string none = "Your account has no login password that you could enter instead, and the power button "
                             "would only try the same ";
    const std::string key = denied +
        "The server did not accept the key with which this computer proves who it is (the server's code 5).\n\n" +
        none + "key again. Tell your Tarnell administrator this code.";
    const std::string kept = denied +
        "The server did not accept the password that this computer keeps for your account (the server's code "
        "5).\n\n" + none + "password again. Tell your Tarnell administrator this code.";
    const std::string pass = denied +
        "The server did not accept the login password (the server's code 5).\n\nPress the power button: it asks "
        "for your account's login password in the window 'Enter Login Password', then logs in with it. If the "
        "server refuses the password again, tell your Tarnell administrator this code.";
    const struct {
        const char* what;
        std::string login_pass;
        uint32_t bits;
        login_refusal how;
        const std::string& text;
    } cases[] = {
        {"the key", "", 0, login_refusal::key, key},
        {"the password kept from the enrolment", "secret", 0, login_refusal::kept_password, kept},
        {"the account's password, not kept", "", 0x80000000, login_refusal::login_password, pass},
        {"the account's password, kept", "secret", 0x80000000, login_refusal::login_password, pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared_state st;
        st.state = 1;
        st.error = 8;
        st.server_code = 5;
        st.bits = c.bits;
        EXPECT_TRUE(login_refused(st));
        EXPECT_EQ(login_refusal_of(st, c.login_pass), c.how);
        error_box box;
        ASSERT_TRUE(error_box_of(st, false, login_refusal_of(st, c.login_pass), box));
        EXPECT_FALSE(box.question);
        EXPECT_EQ(error_box_text(box, st), c.text);
    }
    // Any other error keeps its one text.
    shared_state st;
    st.error = 4;
    st.server_code = 7;
    error_box box;
    ASSERT_TRUE(error_box_of(st, false, login_refusal::login_password, box));
    EXPECT_EQ(box.reason, 0u);
    EXPECT_EQ(error_box_text(box, st), lng_text(1, 475, 0));
}

} // namespace
