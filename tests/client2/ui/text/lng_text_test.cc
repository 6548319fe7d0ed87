/*
 * Checks how texts are looked up and used: a loaded translation comes first, then the built-in
 * English text. On top of that lookup stand format strings, which are checked against the built-in
 * text, durations in words, and the JSON object of browser login texts. The tests feed
 * translations through lng_parse into the process-wide table, so the fixture clears it around each
 * test.
 */
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class lng_text_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void TearDown() override { lng_parse(""); }
};

TEST_F(lng_text_test, strings_fall_back_to_the_built_in_table)
{
    EXPECT_EQ(lng_text(1, 145, 0), "en");
    EXPECT_EQ(lng_text(1, 149, 0), "Tarnell");
    EXPECT_EQ(lng_text(1, 143, 0),
              "Language file is invalid (line %d).\nSome text messages may render incorrectly.");
    // Filled beforehand to show that a failed lookup leaves the caller's string alone.
    std::string out = "unchanged";
    EXPECT_FALSE(lng_string(out, 1, 9999, 0));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(lng_text(1, 9999, 0), "");
    // Dialog keys have no built-in text: the windows keep theirs, and the
    // texts that only a language file gives stay empty without one.
    EXPECT_FALSE(lng_string(out, 463, 1, 0));
    EXPECT_FALSE(lng_string(out, lng_symbol_id("IDD_CREATE_NET"), lng_symbol_id("IDC_LABEL2"), 0));
    EXPECT_EQ(out, "unchanged");
    // The menu texts that the windows switch to by state have theirs: the
    // tray's power item offline and online.
    EXPECT_TRUE(lng_string(out, 32713, 32887, 1));
    EXPECT_EQ(out, "Po&wer On");
    EXPECT_EQ(lng_text(32713, 32887, 0), "Po&wer Off");
    // Only variant 0 is translated. The fallback works key by key, so variant 1 keeps its built-in
    // text.
    ASSERT_TRUE(lng_parse("IDM_TRAY.ID_POWER.0 = \"&Ausschalten\""));
    EXPECT_EQ(lng_text(32713, 32887, 0), "&Ausschalten");
    EXPECT_EQ(lng_text(32713, 32887, 1), "Po&wer On");
}

TEST_F(lng_text_test, an_empty_translation_counts_as_found)
{
    // The first line has an equals sign but no quoted text, which makes an entry with an empty
    // text. It hides the built-in one instead of falling back to it.
    ASSERT_TRUE(lng_parse("IDS_ERROR = \nIDD_ABOUT.IDOK = \"Schliessen\""));
    std::string out = "x";
    EXPECT_TRUE(lng_string(out, 1, 159, 0));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(lng_string(out, 463, 1, 0));
    EXPECT_EQ(out, "Schliessen");
}

TEST_F(lng_text_test, format_texts_must_keep_their_conversions)
{
    // The built-in text 143 takes a single int. A width as in %5d and a literal %% leave the
    // arguments as they are and pass; another type or length, another number of conversions, a *
    // width, a numbered argument, %n or a lone % would read the arguments differently, so the
    // translation is dropped.
    const struct {
        const char* translation;
        bool used;
    } cases[] = {
        {"Sprachdatei ist fehlerhaft (Zeile %d).", true},
        {"Zeile %5d, 100%% kaputt", true},
        {"Sprachdatei ist fehlerhaft (Zeile %s).", false},
        {"Zeile %d von %d", false},
        {"keine Zeile", false},
        {"Zeile %ld", false},
        {"Zeile %*d", false},
        {"Zeile %1$d", false},
        {"Zeile %n", false},
        {"Zeile %", false},
    };
    // Read while no translation is loaded, so this is the built-in text that a refused translation
    // must give way to.
    const std::string own = lng_text(1, 143, 0);
    for (const auto& c : cases) {
        ASSERT_TRUE(lng_parse(std::string("IDS_E_LANG_INVALID = \"") + c.translation + "\""));
        // Created after the parse and anew for each case, so it holds only what lng_format_text
        // logs for this translation.
        log_capture log;
        std::string text = lng_format_text(143);
        EXPECT_EQ(text, c.used ? c.translation : own) << c.translation;
        EXPECT_EQ(log.contains("lng: text 143 does not match its arguments\n"), !c.used) << c.translation;
    }
    // Texts without conversions take any translation without one.
    ASSERT_TRUE(lng_parse("IDS_ERROR = \"Fehler\""));
    EXPECT_EQ(lng_format_text(159), "Fehler");
    ASSERT_TRUE(lng_parse(""));
    EXPECT_EQ(lng_format_text(143), own);
}

TEST_F(lng_text_test, durations_in_words)
{
    // A larger unit takes over only from two of it upwards, and the rest is cut off: 119 stays in
    // seconds, 120 gives 2 minutes, and 7199 / 60 gives 119 minutes. A month counts 30 days, so
    // 5184000 seconds are 2 months. The largest 32-bit value is no duration but means infinite.
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "0 seconds"},       {1, "1 second"},        {59, "59 seconds"},       {60, "60 seconds"},
        {119, "119 seconds"},   {120, "2 minutes"},     {3600, "60 minutes"},     {7199, "119 minutes"},
        {7200, "2 hours"},      {86399, "23 hours"},    {172799, "47 hours"},     {172800, "2 days"},
        {5183999, "59 days"},   {5184000, "2 months"},  {0xFFFFFFFE, "1657 months"}, {0xFFFFFFFF, "infinite"},
    };
    for (const auto& c : cases) {
        std::string out = "old";
        lng_format_duration(out, c.seconds);
        EXPECT_EQ(out, c.text) << c.seconds;
    }
    ASSERT_TRUE(lng_parse("IDS_MINUTE = \"Minute\"\nIDS_MINUTES = \"Minuten\"\nIDS_INFINITE = \"unendlich\""));
    std::string out;
    lng_format_duration(out, 300);
    EXPECT_EQ(out, "5 Minuten");
    lng_format_duration(out, 2 * 60 * 60 - 1);
    EXPECT_EQ(out, "119 Minuten");
    lng_format_duration(out, 0xFFFFFFFF);
    EXPECT_EQ(out, "unendlich");
}

TEST_F(lng_text_test, browser_login_texts)
{
    // Built-in texts are not listed here, so without a translation the object is empty.
    EXPECT_EQ(lng_browser_login_texts(), "{}");
    // Only keys whose first part is IDH_BROWSER_LOGIN and whose second lies strictly between the
    // two end markers are taken; the markers, the bare caption, the other first part and the plain
    // string drop out. The title has id 35002 and comes first, although the file names the cancel
    // button before it.
    ASSERT_TRUE(lng_parse("IDH_BROWSER_LOGIN.IDH_BTN_CANCEL = \"Abbrechen \"jetzt\"\\n\"\n"
                          "IDH_BROWSER_LOGIN.IDH_LOG_IN_TITLE = \"Anmelden \xC3\xBC\"\n"
                          "IDH_BROWSER_LOGIN.IDH_BROWSER_LOGIN_END = \"end\"\n"
                          "IDH_BROWSER_LOGIN.IDH_BROWSER_LOGIN = \"start\"\n"
                          "IDH_BROWSER_LOGIN = \"caption\"\n"
                          "IDH_LOG_IN_TITLE.IDH_WHY_TITLE = \"other key\"\n"
                          "IDS_ERROR = \"Fehler\"\n"));
    EXPECT_EQ(lng_browser_login_texts(),
              "{\"IDH_LOG_IN_TITLE\":\"Anmelden \xC3\xBC\",\"IDH_BTN_CANCEL\":\"Abbrechen \\\"jetzt\\\"\\n\"}");
}

TEST_F(lng_text_test, browser_login_texts_leave_out_what_is_not_utf8)
{
    // FC and DF are Latin-1 bytes that form no UTF-8 sequence, and E2 82 is a three-byte sequence
    // cut short. The final "e" is written as \x65 because a plain e would be read as another digit
    // of the hex escape before it.
    ASSERT_TRUE(lng_parse("IDH_BROWSER_LOGIN.IDH_WHY_TITLE = \"Gr\xFC\xDF\x65\"\n"
                          "IDH_BROWSER_LOGIN.IDH_START_TITLE = \"\xE2\x82\"\n"
                          "IDH_BROWSER_LOGIN.IDH_START_BODY = \"ok\"\n"));
    log_capture log;
    // A bad text costs only its own entry; the valid one still makes it into the object.
    EXPECT_EQ(lng_browser_login_texts(), "{\"IDH_START_BODY\":\"ok\"}");
    EXPECT_TRUE(log.contains("lng: IDH_WHY_TITLE is not UTF-8, left out\n"));
    EXPECT_TRUE(log.contains("lng: IDH_START_TITLE is not UTF-8, left out\n"));
}

} // namespace
