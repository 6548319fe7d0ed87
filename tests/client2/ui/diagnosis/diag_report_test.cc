// The self-diagnosis' texts, summary report and report file bytes, in
// English and in a language of a small language file.

#include "client2/ui/diagnosis/diag_report.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/text/lng.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace {

class diag_report_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void TearDown() override { lng_parse(""); }
};

// A small German language file: some texts translated, the rest not.
const char* const german = "IDS_LANGUAGE = \"de\"\n"
                           "IDS_DIAG_SUMMARY_HEADER = \"Zusammenfassung\"\n"
                           "IDS_DIAG_RESULT_RED = \"ROT\"\n"
                           "IDS_DIAG_RESULT_NOT_RUN = \"nicht gelaufen\"\n"
                           "IDS_DIAG_FILE_HEADER = \"Tarnell Selbstdiagnose\"\n"
                           "IDS_DIAG_FILE_DATE = \"Datum: \"\n"
                           "IDS_DIAG_COL4 = \"Einzelheiten\"\n";

// UTF-16LE bytes of an ASCII text.
std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(diag_report_test, texts_carry_the_english_words_only_in_another_language)
{
    EXPECT_EQ(diag_text(IDS_DT_SERVICE_STATUS_RUNNING), "Running");
    EXPECT_EQ(diag_text_en(IDS_DT_SERVICE_STATUS_RUNNING), "Running");
    EXPECT_EQ(diag_text_en(9999), "");

    ASSERT_TRUE(lng_parse(german));
    EXPECT_EQ(diag_text(IDS_DIAG_SUMMARY_HEADER), "Zusammenfassung");
    EXPECT_EQ(diag_text_en(IDS_DIAG_SUMMARY_HEADER), "Zusammenfassung (Summary report)");
    // An untranslated text shows the English words twice.
    EXPECT_EQ(diag_text_en(IDS_DT_SERVICE_STATUS_RUNNING), "Running (Running)");
    // A text without an English original gets nothing appended.
    EXPECT_EQ(diag_text_en(9999), "");
}

TEST_F(diag_report_test, report_lists_every_test_in_order)
{
    std::vector<diag_record> records = {
        {"Driver", "OK", "", 0},
        {"Files & Folders", "Missing files", "\n\tFile not found: tarnell-2", 2},
        {"Networks", "", "", diag_not_run},
    };
    EXPECT_EQ(build_report(records), "Summary report\n------------------------\n"
                                     "\nTest name: Driver\t\tResult: [GREEN] -> OK\n"
                                     "\n---------------------------------------------\n\n"
                                     "\nTest name: Files & Folders\t\tResult: [RED] -> Missing files\n"
                                     "Details: \n\n\n\tFile not found: tarnell-2"
                                     "\n---------------------------------------------\n\n"
                                     "\nTest name: Networks\t\tResult: [not run] -> \n"
                                     "\n---------------------------------------------\n\n");
    const struct {
        uint32_t code;
        const char* word;
    } words[] = {{0, "GREEN"}, {1, "YELLOW"}, {2, "RED"}, {3, "unknown"}, {diag_not_run, "not run"}};
    for (const auto& w : words)
        EXPECT_EQ(diag_result_word(w.code), w.word) << w.code;

    ASSERT_TRUE(lng_parse(german));
    EXPECT_EQ(build_report({{"Treiber", "OK", "x", 2}}),
              "Zusammenfassung (Summary report)\n------------------------\n"
              "\nTest name (Test name): Treiber\t\tResult (Result): [ROT (RED)] -> OK\n"
              "Einzelheiten (Details): \n\nx"
              "\n---------------------------------------------\n\n");
}

TEST_F(diag_report_test, the_window_shows_the_report_as_a_table)
{
    // Columns as wide as their longest entry (a two-byte character is one
    // column), two blanks between; details indented below their test, tabs
    // made blanks, without their leading line break.
    std::vector<diag_record> records = {
        {"Driver", "OK", "", 0},
        {"Files & Folders", "Missing files", "\n\tFile not found: tarnell-2", 2},
        {"Adapters", "No adapter found", "", 1},
        {"Pe\xC3\xABr", "Problems found", "Peer details:\n bob No tunnel\n", 2},
        {"Networks", "", "", diag_not_run},
    };
    EXPECT_EQ(diag_report_view(records), "Summary report\n"
                                         "--------------\n"
                                         "\n"
                                         "Test             Result   Info\n"
                                         "Driver           GREEN    OK\n"
                                         "Files & Folders  RED      Missing files\n"
                                         "        File not found: tarnell-2\n"
                                         "Adapters         YELLOW   No adapter found\n"
                                         "Pe\xC3\xABr             RED      Problems found\n"
                                         "    Peer details:\n"
                                         "     bob No tunnel\n"
                                         "Networks         not run  \n");
    EXPECT_EQ(diag_details_view("\n\tFile not found: tarnell-2"), "\tFile not found: tarnell-2");
    EXPECT_EQ(diag_details_view("\r\n"), "");

    // Another language: the window's own words translated, the results
    // with their English words as in the report file.
    ASSERT_TRUE(lng_parse(german));
    EXPECT_EQ(diag_report_view({{"Treiber", "OK", "", 2}}), "Zusammenfassung\n"
                                                            "---------------\n"
                                                            "\n"
                                                            "Test     Result     Info\n"
                                                            "Treiber  ROT (RED)  OK\n");
}

// A run stopped by a red test leaves the tests after it unrun: each keeps
// its row in both forms of the report, named, and worded as not run in the
// language of the moment.
TEST_F(diag_report_test, tests_a_stopped_run_did_not_reach_are_named_as_not_run)
{
    const std::vector<diag_record> records = {
        {"Driver", "OK", "", 0},
        {"Server connection", "The engine is not running", "", 2},
        {"Networks", "", "", diag_not_run},
        {"Tunnels", "", "", diag_not_run},
        {"Adapters", "", "", diag_not_run},
    };
    // The report file's block of a test, around its name; the table's words.
    const struct {
        const char* language;
        const char* before_name;
        const char* after_name;
        const char* words;
    } cases[] = {
        {"", "Test name: ", "\t\tResult: [not run] -> \n", "not run"},
        {german, "Test name (Test name): ", "\t\tResult (Result): [nicht gelaufen (not run)] -> \n",
         "nicht gelaufen (not run)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(lng_parse(c.language));
        const std::string report = build_report(records);
        const std::string view = diag_report_view(records);
        for (const std::string name : {"Networks", "Tunnels", "Adapters"}) {
            EXPECT_NE(report.find(c.before_name + name + c.after_name), std::string::npos) << report;
            // The table's row: the name in its column, then the words.
            const size_t row = view.find("\n" + name + " ");
            ASSERT_NE(row, std::string::npos) << view;
            const std::string line = view.substr(row + 1, view.find('\n', row + 1) - row - 1);
            EXPECT_NE(line.find(std::string("  ") + c.words + "  "), std::string::npos) << line;
        }
        EXPECT_EQ(report.find("unknown"), std::string::npos) << report;
        EXPECT_EQ(view.find("unknown"), std::string::npos) << view;
    }
}

TEST_F(diag_report_test, report_file_is_utf16_with_header_date_and_text)
{
    const local_time t{2026, 1, 5, 9, 3, 7, 45};
    const std::string text = diag_crlf("line one\nline two");
    EXPECT_EQ(text, "line one\r\nline two");
    const std::string bytes = diag_report_file(text, t);
    EXPECT_EQ(bytes, "\xFF\xFE" + utf16("Tarnell self-diagnostic result file\r\n"
                                        "Date: 2026 - 01/05 09:03:07.045 \r\n\r\n"
                                        "line one\r\nline two"));

    // Another language: the date follows the label's parenthesis directly.
    ASSERT_TRUE(lng_parse(german));
    EXPECT_EQ(diag_report_file("", t), "\xFF\xFE" + utf16("Tarnell Selbstdiagnose (Tarnell self-diagnostic result "
                                                          "file)\r\nDatum:  (Date: )2026 - 01/05 09:03:07.045 \r\n\r\n"));
}

TEST_F(diag_report_test, report_file_text_is_converted_to_utf16)
{
    const local_time t{2026, 12, 31, 23, 59, 59, 999};
    const std::string head = diag_report_file("", t);
    const struct {
        std::string text;
        std::string units;
    } cases[] = {
        {"\xC3\xA9", std::string("\xE9\x00", 2)},                                   // é
        {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},                               // €
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},                   // a surrogate pair
        {"a\xFFz", std::string("a\x00\xFD\xFFz\x00", 6)},                           // not UTF-8
        {"\xC3", std::string("\xFD\xFF", 2)},                                       // cut off
        {"\xC0\xAF", std::string("\xFD\xFF\xFD\xFF", 4)},                           // overlong
        {"\xED\xA0\x80", std::string("\xFD\xFF\xFD\xFF\xFD\xFF", 6)},               // a surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag_report_file(c.text, t), head + c.units) << c.text;
}
