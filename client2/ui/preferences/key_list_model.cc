#include "client2/ui/preferences/key_list_model.h"

#include "client2/ui/requests/peer_key_prompt.h"

#include <algorithm>

const key_row* key_list_model::row(size_t index) const
{
    if (index == 0 || index > rows_.size())
        return nullptr;
    return rows_[index - 1].get();
}

key_list_model::place key_list_model::find(const std::string& id) const
{
    // Over rows 1 to count - 1; the own row takes no part in the order.
    int64_t low = 1, high = int64_t(rows_.size());
    while (low <= high) {
        const int64_t mid = (low + high) / 2;
        const int c = id.compare(rows_[size_t(mid - 1)]->id);
        if (c == 0)
            return {true, size_t(mid)};
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return {false, size_t(low)};
}

bool key_list_model::insert(size_t index, const std::string& id, const peer_key& rec)
{
    if (index == 0 || index > count())
        return false;
    auto r = std::make_unique<key_row>(key_row{id, rec, key_fingerprint_text(rec.key)});
    rows_.insert(rows_.begin() + std::ptrdiff_t(index - 1), std::move(r));
    return true;
}

bool key_list_model::update(size_t index, const peer_key& rec)
{
    if (index == 0 || index > rows_.size())
        return false;
    key_row& r = *rows_[index - 1];
    r.rec = rec;
    r.fingerprint = key_fingerprint_text(rec.key);
    return true;
}

bool key_list_model::set_trust(size_t index, uint8_t trust, uint32_t when)
{
    if (index == 0 || index > rows_.size())
        return false;
    rows_[index - 1]->rec.trust = trust;
    rows_[index - 1]->rec.trust_time = when;
    return true;
}

bool key_list_model::erase(size_t index)
{
    if (index == 0 || index > rows_.size())
        return false;
    rows_.erase(rows_.begin() + std::ptrdiff_t(index - 1));
    return true;
}

std::pair<size_t, bool> key_list_model::put(const std::string& id, const peer_key& rec)
{
    const place at = find(id);
    if (at.found) {
        update(at.index, rec);
        return {at.index, false};
    }
    insert(at.index, id, rec);
    return {at.index, true};
}

std::optional<uint32_t> key_list_next_page(uint32_t first, size_t answered, uint32_t page_size)
{
    // A page size of 0 would ask for the same empty page for ever.
    if (page_size == 0 || answered != page_size)
        return std::nullopt;
    return first + page_size;
}

key_menu_state key_menu_state_of(const key_list_model& m, const std::vector<size_t>& selected)
{
    key_menu_state s;
    size_t seen = 0;
    for (size_t index : selected) {
        if (++seen == 2)
            s.grey_copy = true;
        const key_row* r = m.row(index);
        if (!r) {
            s.mark = key_trust_mark::mixed;
            s.grey_remove = true;
            continue;
        }
        if (s.mark == key_trust_mark::unset) {
            s.mark = key_trust_mark::one;
            s.trust = r->rec.trust;
        } else if (s.mark == key_trust_mark::one && r->rec.trust != s.trust) {
            s.mark = key_trust_mark::mixed;
        }
    }
    if (s.mark != key_trust_mark::one)
        s.trust = 0;
    return s;
}

std::vector<int> key_list_column_widths(const std::vector<int>& need, int avail)
{
    std::vector<int> w;
    for (int n : need)
        w.push_back(std::max(0, n));
    if (w.empty())
        return w;
    avail = std::max(0, avail);
    long total = 0;
    for (int n : w)
        total += n;
    if (total <= avail) {
        w.back() += int(avail - total);
        return w;
    }
    // The common limit: the largest value that keeps the sum of the capped
    // widths within `avail`, found over the sorted needs.
    std::vector<int> sorted = w;
    std::sort(sorted.begin(), sorted.end());
    long below = 0; // the sum of the needs under the limit
    const size_t n = sorted.size();
    int limit = 0;
    int spare = 0;
    for (size_t i = 0; i < n; i++) {
        const long wider = long(n - i); // the columns cut at the limit
        // Can every column from i on be cut at sorted[i] or less?
        if (below + wider * sorted[i] >= avail) {
            limit = int((avail - below) / wider);
            spare = int((avail - below) % wider);
            break;
        }
        below += sorted[i];
    }
    // The pixels that the division leaves go to the cut columns from the left.
    for (int& x : w) {
        if (x > limit) {
            x = limit;
            if (spare > 0) {
                x++;
                spare--;
            }
        }
    }
    return w;
}
