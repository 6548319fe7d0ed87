// What the tray shows of its first message, and what popping it shows.

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/main_window/tray_texts.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Starts from tray_msg_init, so a test adds just the fields its message type reads: text1 or text2
// for a chat, text3 for a system message, priority, num1 and num2 for a restart.
tray_msg texts_msg(uint32_t type, uint8_t flag = 0)
{
    tray_msg m;
    tray_msg_init(m);
    m.type = type;
    m.flag = flag;
    return m;
}

// The language table and the TZ variable belong to the whole process, not to the fixture, so both
// are set before each test and put back after it. Without that the translations loaded by the
// restart test would reach the tests that run next.
struct tray_texts : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        // Copied into a string because the setenv below may overwrite or free the storage getenv
        // points to.
        old_tz_ = getenv("TZ") ? getenv("TZ") : "";
        setenv("TZ", "UTC", 1);
        // setenv changes just the variable; tzset makes the C library read it again, so the
        // restart times below come out in UTC on a machine in whatever zone.
        tzset();
    }
    void TearDown() override
    {
        lng_parse("");
        if (old_tz_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_tz_.c_str(), 1);
        tzset();
    }
    ui_fixture f;
    // The angle brackets prove that a text went through this callback: a tip built from the bare
    // nickname would read 'kim' instead of '<kim>'.
    tray_peer_label_fn label = [](const win32_peer& p) { return "<" + p.nickname + ">"; };

private:
    std::string old_tz_;
};

TEST_F(tray_texts, tip_and_balloon_by_the_first_message)
{
    f.add_network("N1");
    f.add_peer("P1", "kim");
    // With no first message, given as a null pointer, the tip is the program's name followed by
    // the state text of the third argument.
    EXPECT_EQ(tray_tip_text(f.u, nullptr, "connecting...", label), "Tarnell -- connecting...");

    tray_msg net = texts_msg(TM_network_chat);
    // A network chat is looked up by text2, a peer chat by text1. The same fields identify the two
    // kinds when the queue compares messages.
    net.text2 = "N1";
    EXPECT_EQ(tray_tip_text(f.u, &net, "", label), "Network message from 'N1'");
    EXPECT_EQ(tray_balloon_text(f.u, net, label), "Network message from 'N1'");
    // A named network goes by its name, as in the tree.
    f.u.find_network("N1")->name = "Lab";
    EXPECT_EQ(tray_tip_text(f.u, &net, "", label), "Network message from 'Lab'");
    f.u.find_network("N1")->name.clear();
    tray_msg peer = texts_msg(TM_peer_chat);
    peer.text1 = "P1";
    EXPECT_EQ(tray_tip_text(f.u, &peer, "", label), "A message from '<kim>'");

    // Chats the model no longer holds leave tip and balloon as they are.
    net.text2 = "N2";
    peer.text1 = "P2";
    // nullopt is distinct from an empty text: it tells the caller to keep what is shown instead of
    // blanking it.
    EXPECT_EQ(tray_tip_text(f.u, &net, "", label), std::nullopt);
    EXPECT_EQ(tray_balloon_text(f.u, peer, label), std::nullopt);

    // Types 4, 7 and 8 have a balloon of their own, while 6 and the unknown 77 share the general
    // one. The tip does not make this distinction and reads the same for all five.
    struct {
        uint32_t type;
        std::string balloon;
    } cases[] = {
        {4, "New membership request"},
        {7, "Status Message: Account Attachment"},
        {8, "Account attach error"},
        {6, "New system message"},
        {77, "New system message"},
    };
    for (const auto& c : cases) {
        tray_msg m = texts_msg(c.type);
        EXPECT_EQ(tray_balloon_text(f.u, m, label), c.balloon) << c.type;
        EXPECT_EQ(tray_tip_text(f.u, &m, "", label), "New system message") << c.type;
    }
    EXPECT_EQ(tray_balloon_title(), "Tarnell");
}

// A chat message whose chat has messages the file of unread messages did
// not take says so first in its balloon, before a cut for length can
// reach it; the tip stays short.
TEST_F(tray_texts, a_chats_balloon_says_first_what_was_not_kept)
{
    // 300 characters are enough to push the balloon over its limit with either warning in front,
    // so both rows go through the cut.
    f.add_peer("P1", std::string(300, 'k'));
    tray_msg peer = texts_msg(TM_peer_chat);
    peer.text1 = "P1";
    const struct {
        uint8_t flag;
        const char* first;
    } cases[] = {
        {tray_chat_not_kept, "More messages wait in the engine: the file of unread messages is full. Read these to make room.\n"},
        {tray_chat_not_written, "These messages could not be written to the disk yet: until they are, they wait in the "
                                "engine, which sends them again at the interface's next start if it ends meanwhile.\n"},
    };
    for (const auto& c : cases) {
        peer.flag = c.flag;
        // A missing balloon becomes an empty string here, so it fails the comparisons below and is
        // printed, rather than throwing.
        const std::string balloon = tray_balloon_text(f.u, peer, label).value_or("");
        // rfind with position 0 tries a match at the start alone, so this is a starts-with check
        // that does not scan the long text.
        EXPECT_EQ(balloon.rfind(c.first, 0), 0u) << balloon;
        // Every character here is ASCII, so bytes and characters agree and the cut text fills the
        // limit exactly.
        EXPECT_EQ(balloon.size(), tray_balloon_max);
        EXPECT_EQ(tray_tip_text(f.u, &peer, "", label)->rfind("A message from '<kkk", 0), 0u);
    }
}

TEST_F(tray_texts, long_texts_are_cut_by_characters)
{
    // A network id of two-byte characters: the tip keeps 128 characters.
    std::string id;
    for (int i = 0; i < 300; ++i)
        id += "\xC3\xA9";
    f.add_network(id);
    tray_msg net = texts_msg(TM_network_chat);
    net.text2 = id;
    // Both texts are dereferenced unchecked: the network was added above, so the lookup has to
    // succeed.
    std::string tip = *tray_tip_text(f.u, &net, "", label);
    std::string balloon = *tray_balloon_text(f.u, net, label);
    // The tip holds 22 + 106 = 128 characters in 22 + 212 = 234 bytes, the balloon 22 + 234 = 256
    // characters in 490 bytes. Cutting by bytes would give shorter texts and could split a
    // two-byte character. The closing quote falls to the cut in both.
    EXPECT_EQ(tip.size(), 22u + 2 * 106u); // "Network message from '" and 106 of them
    EXPECT_EQ(balloon.size(), 22u + 2 * 234u);
    EXPECT_EQ(tip.substr(0, 22), "Network message from '");
}

TEST_F(tray_texts, popups_by_type_and_flag)
{
    // The flag picks the text within a type: for 4 it separates a denied request from an expired
    // one, for 7 an approved attachment from a lost one, and for 8 flag 1 shows nothing while 9
    // reports a failure. Chats, type 9 and the update check come back as a kind without text, and
    // the unknown type 42 gives none.
    struct {
        uint32_t type;
        uint8_t flag;
        tray_popup_kind kind;
        std::string text;
        uint32_t style;
    } cases[] = {
        {1, 0, tray_popup_kind::update_check, "", 0},
        {2, 0, tray_popup_kind::none, "", 0},
        {4, 0, tray_popup_kind::box, "Your request for a membership in 'Home' network was denied.", MB_ICONEXCLAMATION},
        {4, 2, tray_popup_kind::box, "Home: Your request to join this network has expired.", MB_ICONEXCLAMATION},
        {7, 0, tray_popup_kind::box, "The web account attach request has been approved.", MB_ICONASTERISK},
        {7, 3, tray_popup_kind::box, "Your Tarnell client is no longer attached to a web account.", MB_ICONEXCLAMATION},
        {8, 1, tray_popup_kind::none, "", 0},
        {8, 9, tray_popup_kind::box, "Failed to attach to the web account.\nPlease, try to attach manually.",
         MB_ICONEXCLAMATION},
        {9, 0, tray_popup_kind::notification, "", 0},
        {TM_peer_chat, 0, tray_popup_kind::peer_chat, "", 0},
        {TM_network_chat, 0, tray_popup_kind::network_chat, "", 0},
        {42, 0, tray_popup_kind::none, "", 0},
    };
    for (const auto& c : cases) {
        tray_msg m = texts_msg(c.type, c.flag);
        // Set for each row, so the rows of types 7 and 8 also show that their texts leave the
        // network name out.
        m.text2 = "Home";
        // The second argument is the current time; the restart test below varies it to choose
        // between its two texts.
        tray_popup p = tray_popup_for(m, 0);
        EXPECT_EQ(p.kind, c.kind) << c.type << "/" << int(c.flag);
        EXPECT_EQ(p.text, c.text) << c.type << "/" << int(c.flag);
        EXPECT_EQ(p.style, c.style) << c.type << "/" << int(c.flag);
    }

    // A system message brings its own text in text3, and its box is the one checked here for a
    // caption and for the markup style.
    tray_msg sys = texts_msg(6);
    sys.text3 = "Maintenance tonight";
    tray_popup p = tray_popup_for(sys, 0);
    EXPECT_EQ(p.text, "Maintenance tonight");
    EXPECT_EQ(p.caption, "Tarnell System Message");
    EXPECT_EQ(p.style, MB_MARKUP | MB_ICONASTERISK);
}

TEST_F(tray_texts, answers_without_a_text_show_nothing_and_log)
{
    // Has to exist before the calls, since it collects what is logged during its lifetime.
    log_capture logs;
    // The first pair fixes the element type, so the others can be bare braces.
    for (auto [type, flag] : {std::pair{4, 1}, {4, 7}, {7, 4}}) {
        tray_popup p = tray_popup_for(texts_msg(uint32_t(type), uint8_t(flag)), 0);
        EXPECT_EQ(p.kind, tray_popup_kind::none);
    }
    EXPECT_TRUE(logs.contains("tray: no text for message 4, flag 1\n"));
    EXPECT_TRUE(logs.contains("tray: no text for message 7, flag 4\n"));
}

TEST_F(tray_texts, server_restart_in_the_future_and_in_the_past)
{
    tray_msg m = texts_msg(5);
    // The restart time is priority plus num1: 86400 + 47100 = 133500 seconds, which is 13:05 on
    // Jan 2, 1970. num2 is the length of the outage, 7200 seconds or 2 hours.
    m.priority = 86400;
    m.num1 = 13 * 3600 + 5 * 60; // Jan 02 01:05 PM
    m.num2 = 7200;
    tray_popup p = tray_popup_for(m, 0);
    EXPECT_EQ(p.style, MB_ICONASTERISK);
    EXPECT_EQ(p.text, "The Tarnell servers will be restarted on Jan 02 at 01:05 PM.\n"
                      "The service will be unavailable for about 2 hours.");
    // 3 * 86400 = 259200 lies after both the start at 133500 and the end at 140700, so the past
    // form is used and the outage length is dropped.
    p = tray_popup_for(m, 3 * 86400);
    EXPECT_EQ(p.text, "The Tarnell servers were restarted on Jan 02 at 01:05 PM.");

    // A translation of the other form (three conversions) falls back to
    // English instead of reading arguments that were never passed; one
    // with the same single conversion is used.
    ASSERT_TRUE(lng_parse("IDS_SRV_RESTART = \"%s %s %s\"\nIDS_SRV_RESTARTED = \"am {date} %s\""));
    EXPECT_EQ(tray_popup_for(m, 0).text, "The Tarnell servers will be restarted on Jan 02 at 01:05 PM.\n"
                                         "The service will be unavailable for about 2 hours.");
    // The translated past form carries a %s, for which the English one has no value to show, so
    // this text falls back as well.
    EXPECT_EQ(tray_popup_for(m, 3 * 86400).text, "The Tarnell servers were restarted on Jan 02 at 01:05 PM.");
    ASSERT_TRUE(lng_parse("IDS_SRV_RESTART = \"Neustart {date} {time}, Pause %s\""));
    // {date} and {time} are filled in by name and may stand in whatever order a language needs;
    // the one %s receives the outage length, "2 hours".
    EXPECT_EQ(tray_popup_for(m, 0).text, "Neustart Jan 02 01:05 PM, Pause 2 hours");
}

} // namespace
