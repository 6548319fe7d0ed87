/*
 * Checks the symbol table that turns the names used in language files into numeric ids. One test
 * looks names up through lng_symbol_id; the others walk lng_symbols from its start to the entry
 * whose name is null. They hold the size and id range of each name family, the unbroken run of the
 * IDH_ entries, and a non-empty built-in text for each IDS_ name.
 */
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

TEST(lng_symbols, names_give_their_ids)
{
    // Two names may share an id, as with 595 and 244. The result 0 stands for an unknown name,
    // which is unambiguous because the smallest id in the table is 1.
    static const struct {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"IDS_E_RPC_AUTH", 129},
        {"IDS_ERROR", 159},
        {"IDS_E_LANG_INVALID", 143},
        {"IDS_E_LANG_NOTFOUND", 144},
        {"IDS_LANGUAGE", 145},
        {"IDS_APP_NAME", 149},
        {"IDS_G_MISC", 595},
        {"IDS_I_LLMNR_AUTORESPONSE", 595},
        {"IDS_I_LOG_ENABLED", 244},
        {"IDS_MORE", 244},
        {"IDS_LESS", 245},
        {"IDS_DT_PEER_DOM_WARN_1", 762},
        {"IDH_BROWSER_LOGIN", 35001},
        {"IDH_LOG_IN_TITLE", 35002},
        {"IDH_BROWSER_LOGIN_END", 35028},
        {"IDD_MAIN", 102},
        {"IDD_ABOUT", 463},
        {"IDD_TEST_DETAILS", 659},
        {"IDC_STATUS", 1005},
        {"IDC_EXIT", 32782},
        {"IDM_MAIN", 32715},
        {"IDM_VIP", 32721},
        {"ID_ABOUT", 32787},
        {"ID_APP_EXIT", 57665},
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDYES", 6},
        {"IDNO", 7},
        {"IDCLOSE", 8},
        // Names are matched exactly.
        {"ids_error", 0},
        {"IDS_ERROR ", 0},
        {"IDS_", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lng_symbol_id(c.name), c.id) << c.name;
}

// The families as the resource files number them: how many names each has
// and the range of their ids.
TEST(lng_symbols, families_are_complete)
{
    struct family {
        size_t names = 0;
        // The limits start the wrong way round, so the first id of a family sets both.
        uint32_t lo = UINT32_MAX;
        uint32_t hi = 0;
    };
    std::map<std::string, family> f;
    std::set<std::string> seen;
    size_t n = 0;
    for (const lng_symbol* s = lng_symbols; s->name; ++s, ++n) {
        std::string name = s->name;
        // Names have to be unique even though ids do not: a second entry of the same name would
        // make the lookup ambiguous.
        EXPECT_TRUE(seen.insert(name).second) << name;
        // "IDS_DT_PEER_DOM_WARN_1" gives "IDS_". A name without an underscore, such as IDOK, makes
        // find return npos; adding 1 wraps that to 0, so the prefix comes out empty.
        std::string prefix = name.substr(0, name.find('_') + 1);
        if (prefix.empty())
            prefix = "standard";
        family& x = f[prefix];
        x.names++;
        x.lo = std::min(x.lo, s->id);
        x.hi = std::max(x.hi, s->id);
    }
    EXPECT_EQ(n, lng_symbol_count);
    // The sum of the family sizes below: 41 + 84 + 17 + 69 + 28 + 688 + 5.
    EXPECT_EQ(n, 932u);
    static const struct {
        const char* prefix;
        size_t names;
        uint32_t lo, hi;
    } want[] = {
        {"IDD_", 41, 102, 659},     {"IDC_", 84, 1005, 32782},  {"IDM_", 17, 32701, 32721},
        {"ID_", 69, 32771, 57665},  {"IDH_", 28, 35001, 35028}, {"IDS_", 688, 129, 3242},
        {"standard", 5, 1, 8},
    };
    // Has to come before the loop, since f[...] there would insert a missing family and change the
    // size. Equal sizes also rule out a prefix that is not listed.
    EXPECT_EQ(f.size(), std::size(want));
    for (const auto& w : want) {
        EXPECT_EQ(f[w.prefix].names, w.names) << w.prefix;
        EXPECT_EQ(f[w.prefix].lo, w.lo) << w.prefix;
        EXPECT_EQ(f[w.prefix].hi, w.hi) << w.prefix;
    }
}

TEST(lng_symbols, browser_login_entries_stand_together_in_order)
{
    const lng_symbol* s = lng_symbols;
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a prefix test.
    while (s->name && std::string(s->name).rfind("IDH_", 0) != 0)
        s++;
    ASSERT_STREQ(s->name, "IDH_BROWSER_LOGIN");
    // The id and the entry advance together, so a gap, a swap or a foreign name among the 28
    // entries from 35001 to 35028 fails at its place.
    for (uint32_t id = IDH_BROWSER_LOGIN; id <= IDH_BROWSER_LOGIN_END; id++, s++) {
        ASSERT_TRUE(s->name);
        EXPECT_EQ(s->id, id) << s->name;
        EXPECT_EQ(std::string(s->name).rfind("IDH_", 0), 0u) << s->name;
    }
    // The loop leaves s one past the last entry, hence the step back.
    EXPECT_STREQ(s[-1].name, "IDH_BROWSER_LOGIN_END");
}

// Every string the program can ask for has its English text.
TEST(lng_symbols, every_string_has_a_built_in_text)
{
    for (const lng_symbol* s = lng_symbols; s->name; ++s) {
        if (std::string(s->name).rfind("IDS_", 0) != 0)
            continue;
        std::string text;
        EXPECT_TRUE(lng_builtin_string(s->id, text)) << s->name;
        EXPECT_FALSE(text.empty()) << s->name;
    }
}

} // namespace
