// The status line's texts, the members' presence lines and the cutting of
// texts at character boundaries.

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model.h"
#include "client2/shared/shared_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct status_texts : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    shared_state st;
    ui_config cfg;
};

TEST(text_cut, cuts_at_character_boundaries)
{
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600, outside the BMP
    struct {
        std::string text;
        size_t max;
        std::string want;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 12, "abc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"abcdefghijk" + smile + "xy", 12, "abcdefghijk" + smile},
        {"abcdefghijk" + smile + "xy", 11, "abcdefghijk"},
        // Stray bytes count one each; a broken sequence is never completed
        // by the bytes after it.
        {"\xFF\xFE" "abc", 3, "\xFF\xFE" "a"},
        {"\xE2\x82" "ab", 2, "\xE2\x82"},
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_cut_chars(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST_F(status_texts, line_by_state_nickname_and_presence)
{
    const std::string smile = "\xF0\x9F\x98\x80";
    struct {
        uint32_t state;
        bool presence;
        std::string status;
        std::string want;
    } cases[] = {
        {2, true, "%busy", "offline"},
        {9, false, "", "connecting..."},
        {13, false, "", "probing..."},
        {14, false, "", "probing..."},
        {99, false, "", ""},
        {STATE_online, false, "%busy", "kim"},
        {STATE_online, true, "", "kim"},
        {STATE_online, true, "%busy", "kim -- busy"},
        {STATE_online, true, "%away", "kim -- away"},
        {STATE_online, true, "Working from home", "kim -- Working from home"},
        {STATE_online, true, std::string(64, 'w'), "kim -- " + std::string(64, 'w')},
        {STATE_online, true, std::string(65, 'w'), "kim -- " + std::string(64, 'w') + ".."},
        {STATE_online, true, std::string(63, 'w') + smile + "xy", "kim -- " + std::string(63, 'w') + smile + ".."},
        {STATE_online, true, "a\tb\x1b[2J", "kim -- a b [2J"},
        {1, false, "", "not connected -- Server does not respond, type: IO error"},
        {3, false, "", "waiting to reconnect..."},
        {4, false, "", "checking network..."},
        {5, false, "", "waiting for network..."},
    };
    st.error = 2;
    st.error_source = 11;
    st.nickname = "kim";
    for (const auto& c : cases) {
        st.state = c.state;
        cfg.presence = c.presence;
        cfg.core_status = c.status;
        EXPECT_EQ(status_line_text(st, cfg), c.want) << c.state << " " << c.status;
    }
    st.nickname.clear();
    st.state = STATE_online;
    cfg.presence = false;
    EXPECT_EQ(status_line_text(st, cfg), "ready");
}

// A refused login says in the status line (and so in its tip and the
// tray's) what was refused and what the window offers; a login put off as
// busy, which the engine tries again, keeps the self-diagnosis's words.
TEST_F(status_texts, a_refused_login_says_what_to_do)
{
    const struct {
        uint32_t bits;
        const char* login_pass;
        uint32_t code;
        const char* want;
    } cases[] = {
        {0x80000000, "", 5,
         "not connected -- login password refused (the server's code 5): press the power button to enter it"},
        {0x80000000, "old", 5,
         "not connected -- login password refused (the server's code 5): press the power button to enter it"},
        {0, "kept", 5,
         "not connected -- this computer's password refused (the server's code 5): tell your Tarnell "
         "administrator"},
        {0, "", 17,
         "not connected -- this computer's key refused (the server's code 17): tell your Tarnell administrator"},
        {0x80000000, "", 248, "not connected -- Server authentication failed, type: Corrupt client credentials (return "
                              "code: 248)"},
    };
    st.state = 1;
    st.error = 8;
    st.error_source = 6;
    for (const auto& c : cases) {
        st.bits = c.bits;
        st.server_code = c.code;
        cfg.login_pass = c.login_pass;
        EXPECT_EQ(status_line_text(st, cfg), c.want) << c.bits << " " << c.login_pass;
    }
}

// Offline without the login password of an account that has one (it was
// not kept), the engine waits for it: the line asks for it, without a
// refusal. A kept password, an account without one and a new installation
// need nothing.
TEST_F(status_texts, offline_without_the_accounts_login_password_asks_for_it)
{
    const struct {
        uint32_t bits;
        const char* login_pass;
        bool create_acc;
        const char* want;
    } cases[] = {
        {0x80000000, "", false, "offline -- login password needed: press the power button to enter it"},
        {0x80000000, "typed", false, "offline"},
        {0, "", false, "offline"},
        {0x80000000, "", true, "offline"},
    };
    st.state = 2;
    for (const auto& c : cases) {
        st.bits = c.bits;
        st.create_acc = c.create_acc;
        cfg.login_pass = c.login_pass;
        EXPECT_EQ(status_line_text(st, cfg), c.want) << c.bits << " " << c.login_pass << " " << c.create_acc;
    }
}

// A new account or login password that a failed save (a full disk) left
// out of the engine's settings folder comes first in the line, in any
// state: a stop would lose it.
TEST_F(status_texts, what_is_not_saved_yet_comes_first)
{
    const struct {
        uint32_t state;
        uint8_t unsaved;
        const char* want;
    } cases[] = {
        {STATE_online, STATUS_account_unsaved,
         "ready -- the new account 900-000-001 is not saved yet (is the disk full?): Tarnell saves it as soon as it "
         "can, and a stop before then loses it"},
        {1, STATUS_account_unsaved | STATUS_login_pass_unsaved,
         "not connected -- the new account 900-000-001 is not saved yet (is the disk full?): Tarnell saves it as soon "
         "as it can, and a stop before then loses it"},
        {2, STATUS_login_pass_unsaved,
         "offline -- the new login password is not saved yet (is the disk full?): Tarnell saves it as soon as it can, "
         "and a stop before then loses it"},
        {STATE_online, 0, "kim"},
    };
    st.nickname = "kim";
    st.error = 2;
    st.error_source = 11;
    cfg.username = "900-000-001";
    for (const auto& c : cases) {
        st.state = c.state;
        st.status = STATUS_started | c.unsaved;
        EXPECT_EQ(status_line_text(st, cfg), c.want) << c.state << " " << int(c.unsaved);
    }
}

TEST(text_one_line, control_characters_and_line_breaks_become_blanks)
{
    EXPECT_EQ(text_one_line("a\r\nb\x7f" "c\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f"), "a  b c d e f");
    // Other characters, and text that is not UTF-8, stay as they are.
    EXPECT_EQ(text_one_line("\xC3\xA9\xE2\x80\xA6\xC2"), "\xC3\xA9\xE2\x80\xA6\xC2");
}

TEST_F(status_texts, the_updater_wins_in_normal_weight_and_the_step_flag_makes_bold)
{
    status_line line;
    st.state = STATE_online;
    st.nickname = "kim";
    cfg.presence = true;
    cfg.core_status = "%busy";
    st.step_done = false;
    auto r = line.update(st, cfg);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.text, "kim -- busy");
    EXPECT_FALSE(r.bold);
    EXPECT_FALSE(line.update(st, cfg).changed);

    // Same words, now bold.
    st.step_done = true;
    r = line.update(st, cfg);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.bold);

    for (uint8_t u : {2, 3, 5}) {
        st.update_state = u;
        r = line.update(st, cfg);
        EXPECT_EQ(r.text, u == 2 ? "checking updates..." : "updating...");
        EXPECT_FALSE(r.bold);
    }
    // Another engine state while the update runs changes nothing.
    st.state = 2;
    r = line.update(st, cfg);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(line.text(), "updating...");

    st.update_state = 1;
    r = line.update(st, cfg);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.text, "offline");
}

TEST_F(status_texts, presence_lines_only_for_peers_in_states_2_and_4)
{
    peer p;
    struct {
        uint32_t state;
        std::string status;
        std::string want;
    } cases[] = {
        {2, "%busy", "busy"}, {4, "%away", "away"}, {4, "lunch", "lunch"},
        {2, "", ""},          {3, "%busy", ""},     {5, "lunch", ""},
    };
    for (const auto& c : cases) {
        p.state = c.state;
        p.status = c.status;
        EXPECT_EQ(peer_presence_text(p), c.want) << c.state << " " << c.status;
    }
}

TEST(status_commands, map_both_ways)
{
    EXPECT_EQ(status_command_for(""), uint32_t(ID_STATUS_AVAILABLE));
    EXPECT_EQ(status_command_for("%busy"), uint32_t(ID_STATUS_BUSY));
    EXPECT_EQ(status_command_for("%away"), uint32_t(ID_STATUS_AWAY));
    EXPECT_EQ(status_command_for("lunch"), uint32_t(ID_STATUS_CUSTOM));
    EXPECT_STREQ(status_text_for_command(ID_STATUS_BUSY), "%busy");
    EXPECT_STREQ(status_text_for_command(ID_STATUS_AVAILABLE), "");
    EXPECT_EQ(status_text_for_command(ID_STATUS_CUSTOM), nullptr);
}

TEST(time_format, local_time_in_the_given_format)
{
    std::string old_tz = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(time_format_text(86400 + 13 * 3600 + 5 * 60, "%b %d %I:%M %p"), "Jan 02 01:05 PM");
    EXPECT_EQ(time_format_text(0, ""), "");
    // More than the 128 bytes that the text holds gives nothing.
    EXPECT_EQ(time_format_text(0, std::string(200, 'x')), "");
    if (old_tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", old_tz.c_str(), 1);
    tzset();
}

} // namespace
