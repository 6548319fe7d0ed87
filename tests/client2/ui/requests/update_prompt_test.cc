// The end of a version check without windows: the verdict from the state
// record against the own version, the release-notes link rule and the
// prompt's mark-up.

#include "client2/shared/shared_state.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/markup.h"
#include "client2/ui/requests/update_prompt.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

struct update_prompt : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void TearDown() override { lng_parse(""); }
    const version4 own{2, 3, 1, 0};
    shared_state st = [] {
        shared_state s;
        s.update_state = 1;
        s.update_result = 1;
        return s;
    }();

    // The bold runs of the prompt's mark-up, in order.
    static std::vector<std::string> bold_runs(const std::string& markup)
    {
        std::vector<std::string> out;
        for (const markup_step& s : markup_parse(markup, nullptr))
            if (!s.paragraph && s.chars.bold && !s.text.empty())
                out.push_back(s.text);
        return out;
    }
};

TEST_F(update_prompt, verdicts)
{
    const struct {
        const char* avail;
        uint8_t result;
        bool automatic;
        update_verdict verdict;
    } cases[] = {
        {"2.4.0.0", 1, false, update_verdict::offer},
        {"2.3.1", 1, false, update_verdict::not_newer},    // three parts: 2.3.1.0, equal
        {"2.3.1.0", 1, false, update_verdict::not_newer},
        {"2.3.0.900", 1, false, update_verdict::not_newer}, // older
        {"2.10.0.0", 1, false, update_verdict::offer},      // numbers, not text
        {"2,3,1,5", 1, false, update_verdict::offer},       // commas
        {"two", 1, false, update_verdict::invalid_version},
        {"2.4.0.0", 0, false, update_verdict::failed},
        {"2.4.0.0", 1, true, update_verdict::silent},
        {"2.4.0.0", 3, true, update_verdict::silent}, // automatic: silent even on failure
    };
    for (const auto& c : cases) {
        st.update_version = c.avail;
        st.update_result = c.result;
        st.update_auto = c.automatic;
        EXPECT_EQ(update_decide(st, own).verdict, c.verdict) << c.avail << " " << int(c.result);
    }
    // A three-part version against 2.3.0.900: the third part decides.
    st.update_version = "2.3.1";
    st.update_result = 1;
    st.update_auto = false;
    EXPECT_EQ(update_decide(st, version4{2, 3, 0, 900}).verdict, update_verdict::offer);
}

TEST_F(update_prompt, release_notes_link_rule)
{
    const struct {
        const char* link;
        bool ok;
    } cases[] = {
        {"https://notes.example/2.4", true},
        {"HTTPS://notes.example/2.4?x=1#y", true},
        {"https://", false},
        {"http://notes.example/2.4", false},
        {"javascript:alert(1)", false},
        {"https://x.example/a]b[b]c", false},
        {"https://x.example/a b", false},
        {"https://x.example/a\tb", false},
        {"https://x.example/a\x7f", false},
        {"https://x.example/a\xc2\x85", false}, // C1 next line
        {"https://x.example/caf\xc3\xa9", true},
        {"https://x.example/\x80\x80\x80", false},  // no UTF-8
        {"https://x.example/caf\xc3", false},
        {"https://x.example/\xed\xa0\x80", false}, // a surrogate
        {"https://x.example/a\xe2\x80\xa9" "b", false}, // a paragraph separator
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(update_link_usable(c.link, why), c.ok) << c.link;
        EXPECT_EQ(why.empty(), c.ok) << c.link;
    }
}

TEST_F(update_prompt, prompt_with_the_link_or_without_it)
{
    st.update_version = "2.4.0.0";
    st.update_changes = "https://notes.example/2.4";
    update_decision d = update_decide(st, own);
    ASSERT_EQ(d.verdict, update_verdict::offer);
    EXPECT_EQ(d.link, "https://notes.example/2.4");
    std::string text = update_prompt_text(d, own);
    EXPECT_NE(text.find("New version:\t2.4.0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Your version:\t2.3.1.0"), std::string::npos) << text;
    markup_link_map links;
    bool link_seen = false;
    for (const markup_step& s : markup_parse(text, &links))
        link_seen |= s.chars.link && s.text == "https://notes.example/2.4";
    EXPECT_TRUE(link_seen) << text;

    // A link that would add tags: the prompt without a link, bold only in
    // its heading.
    st.update_changes = "https://x.example/a]b[b]c";
    d = update_decide(st, own);
    EXPECT_TRUE(d.link.empty());
    EXPECT_EQ(d.link_refused, "square bracket");
    text = update_prompt_text(d, own);
    EXPECT_EQ(text.find("x.example"), std::string::npos) << text;
    EXPECT_EQ(bold_runs(text), (std::vector<std::string>{"A new version of Tarnell is available."})) << text;

    // An empty link: no reason to log.
    st.update_changes.clear();
    d = update_decide(st, own);
    EXPECT_TRUE(d.link.empty());
    EXPECT_TRUE(d.link_refused.empty());
}

TEST_F(update_prompt, a_translation_with_other_conversions_falls_back_to_the_built_in_text)
{
    log_capture logs;
    ASSERT_TRUE(lng_parse("IDS_UPDATE_AVAIL2 = \"Neu %n %s %s %s\""));
    st.update_version = "2.4.0.0";
    const update_decision d = update_decide(st, own);
    const std::string text = update_prompt_text(d, own);
    EXPECT_EQ(text.find("Neu"), std::string::npos) << text;
    EXPECT_NE(text.find("New version:\t2.4.0.0"), std::string::npos) << text;
}

// A failed check says that the check failed, and why, never that a
// download failed.
TEST_F(update_prompt, a_failed_check_says_so_and_why)
{
    const struct {
        uint8_t result;
        const char* why; // empty: no second line
    } rows[] = {
        {2, "The update site could not be reached, or it did not answer in time."},
        {3, "The update site's answer is not valid version information."},
        {0, ""},
        {4, ""},
    };
    for (const auto& r : rows) {
        const std::string text = update_failure_text(r.result);
        const std::string first = "The check for a new version of Tarnell failed.";
        EXPECT_EQ(text, *r.why ? first + "\n" + r.why : first) << int(r.result);
        EXPECT_EQ(text.find("download"), std::string::npos) << text;
    }
}

} // namespace
