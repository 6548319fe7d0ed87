// Links in chat text: only web and mail addresses become links, each up to
// the next blank, and only where a word starts.

#include "client2/ui/chat/chat_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct expected {
    const char16_t* text;                 // the linked run
    const char* target;
};

} // namespace

TEST(chat_links, which_runs_become_links)
{
    struct row {
        const char16_t* text;
        std::vector<expected> links;
    } rows[] = {
        {u"see file:///etc/passwd or https://example.org/a", {{u"https://example.org/a", "https://example.org/a"}}},
        {u"http://a.b/c?d=e#f and mailto:x@y.z", {{u"http://a.b/c?d=e#f", "http://a.b/c?d=e#f"},
                                                 {u"mailto:x@y.z", "mailto:x@y.z"}}},
        {u"go to www.example.org.", {{u"www.example.org.", "http://www.example.org."}}},
        {u"HTTPS://Example.ORG/X", {{u"HTTPS://Example.ORG/X", "HTTPS://Example.ORG/X"}}},
        // other schemes and prefixes inside a word stay text
        {u"javascript:alert(1) smb://host/share ftp://x xhttp://y wwww.z", {}},
        // a prefix alone is no link
        {u"http:// www. mailto:", {}},
        // an opening bracket or quote may stand before the address
        {u"(https://a.b/c) \"www.d.e\"", {{u"https://a.b/c)", "https://a.b/c)"}, {u"www.d.e\"", "http://www.d.e\""}}},
        // any blank ends a run: tab, line break, no-break and ideographic space
        {u"https://a\tb https://c\nd https://e\u00a0f https://g\u3000h",
         {{u"https://a", "https://a"}, {u"https://c", "https://c"}, {u"https://e", "https://e"},
          {u"https://g", "https://g"}}},
        // a later scheme inside a link belongs to it
        {u"https://a/?u=http://b", {{u"https://a/?u=http://b", "https://a/?u=http://b"}}},
        // non-ASCII text keeps UTF-16 positions and becomes UTF-8
        {u"\u00e9 https://\u00fcber.de/\u20ac", {{u"https://\u00fcber.de/\u20ac", "https://\xc3\xbc" "ber.de/\xe2\x82\xac"}}},
    };
    for (const row& r : rows) {
        std::u16string text(r.text);
        std::vector<chat_link> got = chat_find_links(text);
        SCOPED_TRACE(testing::PrintToString(std::string(text.begin(), text.end())));
        ASSERT_EQ(got.size(), r.links.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(text.substr(got[i].begin, got[i].end - got[i].begin), std::u16string(r.links[i].text));
            EXPECT_EQ(got[i].target, r.links[i].target);
        }
    }
}
