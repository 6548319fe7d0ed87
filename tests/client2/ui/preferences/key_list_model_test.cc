// The Security page's key list without its view: placement by binary
// search in byte order of the ids, the own row that nothing touches, the
// listing's paging rule and the key menu's common trust.

#include "client2/ui/preferences/key_list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

peer_key key_with(uint8_t trust, uint32_t stamp = 7)
{
    peer_key k;
    k.trust = trust;
    k.stamp = stamp;
    return k;
}

std::vector<std::string> ids(const key_list_model& m)
{
    std::vector<std::string> out;
    for (size_t i = 1; i < m.count(); i++)
        out.push_back(m.row(i)->id);
    return out;
}

TEST(key_list_model, keys_in_any_order_end_in_byte_order_one_row_per_id)
{
    key_list_model m;
    EXPECT_EQ(m.count(), 1u);
    EXPECT_EQ(m.find("anything").index, 1u); // only the own row: insert at 1
    std::vector<std::string> in = {"500", "12", "900-1", "500-0", "123", "Z", "a", "0"};
    std::mt19937 rng(3);
    std::shuffle(in.begin(), in.end(), rng);
    for (const std::string& id : in)
        EXPECT_TRUE(m.put(id, key_with(1)).second) << id;
    std::vector<std::string> want = in;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids(m), want);

    // An id that has a row is updated in place.
    const auto [index, inserted] = m.put("500", key_with(4, 99));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(m.row(index)->id, "500");
    EXPECT_EQ(m.row(index)->rec.trust, 4);
    EXPECT_EQ(m.row(index)->rec.stamp, 99u);
    EXPECT_EQ(m.count(), want.size() + 1);

    const key_list_model::place at = m.find("500");
    ASSERT_TRUE(at.found);
    EXPECT_TRUE(m.erase(at.index));
    EXPECT_FALSE(m.find("500").found);
    EXPECT_EQ(m.count(), want.size());
}

TEST(key_list_model, the_own_row_is_never_updated_or_deleted)
{
    key_list_model m;
    m.put("200", key_with(1));
    EXPECT_EQ(m.row(0), nullptr);
    EXPECT_FALSE(m.update(0, key_with(4)));
    EXPECT_FALSE(m.erase(0));
    EXPECT_FALSE(m.set_trust(0, 4, 1));
    EXPECT_FALSE(m.insert(0, "100", key_with(1)));
    EXPECT_FALSE(m.erase(2));
    EXPECT_EQ(ids(m), std::vector<std::string>{"200"});
}

TEST(key_list_model, a_full_page_asks_for_the_next_one)
{
    EXPECT_EQ(key_list_next_page(0, 64, 64), std::optional<uint32_t>(64));
    EXPECT_EQ(key_list_next_page(64, 64, 64), std::optional<uint32_t>(128));
    EXPECT_EQ(key_list_next_page(64, 0, 64), std::nullopt);
    EXPECT_EQ(key_list_next_page(0, 63, 64), std::nullopt);
    // A page size of 0 would ask for empty pages without end.
    EXPECT_EQ(key_list_next_page(0, 0, 0), std::nullopt);
}

TEST(key_list_model, the_menu_follows_the_common_trust_of_the_selection)
{
    key_list_model m;
    m.put("1", key_with(1));
    m.put("2", key_with(1));
    m.put("3", key_with(4));
    m.put("4", key_with(3));
    struct row {
        std::vector<size_t> selected;
        key_trust_mark mark;
        uint8_t trust;
        bool grey_copy, grey_remove;
    };
    const row cases[] = {
        {{}, key_trust_mark::unset, 0, false, false},
        {{1}, key_trust_mark::one, 1, false, false},
        {{1, 2}, key_trust_mark::one, 1, true, false},
        {{2, 3}, key_trust_mark::mixed, 0, true, false},
        {{4}, key_trust_mark::one, 3, false, false},
        {{0}, key_trust_mark::mixed, 0, false, true},
        {{0, 1}, key_trust_mark::mixed, 0, true, true},
    };
    for (const row& c : cases) {
        const key_menu_state s = key_menu_state_of(m, c.selected);
        SCOPED_TRACE(::testing::PrintToString(c.selected));
        EXPECT_EQ(s.mark, c.mark);
        EXPECT_EQ(s.trust, c.trust);
        EXPECT_EQ(s.grey_copy, c.grey_copy);
        EXPECT_EQ(s.grey_remove, c.grey_remove);
    }
}

// Column widths: needs that fit keep them and the last column takes the
// rest; needs that do not fit are cut from the widest down, to one limit,
// and fill the width exactly.
TEST(key_list_columns, widths_fit_the_needs_within_the_list)
{
    struct row {
        std::vector<int> need;
        int avail;
        std::vector<int> want;
    } rows[] = {
        {{80, 60, 70, 200}, 500, {80, 60, 70, 290}},
        {{80, 60, 70, 290}, 500, {80, 60, 70, 290}},
        {{80, 60, 120, 300}, 400, {80, 60, 120, 140}},   // only the widest gives
        {{80, 60, 200, 300}, 400, {80, 60, 130, 130}},   // two share the cut
        {{80, 60, 200, 300}, 401, {80, 60, 131, 130}},   // the odd pixel goes left
        {{100, 100, 100, 100}, 200, {50, 50, 50, 50}},
        {{10, 20}, 0, {0, 0}},
        {{-5, 20}, 10, {0, 10}},
        {{}, 100, {}},
    };
    for (const row& r : rows) {
        std::vector<int> got = key_list_column_widths(r.need, r.avail);
        EXPECT_EQ(got, r.want) << r.avail;
        int sum = 0;
        for (int w : got)
            sum += w;
        if (!got.empty()) {
            EXPECT_EQ(sum, r.avail);
        }
    }
}

} // namespace
