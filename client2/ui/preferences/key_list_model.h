#pragma once

// The Security page's list of stored peer keys, apart from its view: row 0
// is always this computer's own row, which has no record; rows 1 and on hold
// one key each, in ascending byte order of their peer ids, at most one row
// per id. Rows are found by binary search, so placing, updating and deleting
// one key is a search and one move of row pointers. Also the listing's
// paging rule and the common trust of a selection, which decide the key
// menu. Plain data, GUI thread (no locks).

#include "client2/shared/peer_key.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One key row: the peer id as the engine names the key, its record and the
// fingerprint text shown for it.
struct key_row {
    std::string id;
    peer_key rec;
    std::string fingerprint;
};

class key_list_model {
public:
    // Rows in all, the own row included.
    size_t count() const { return rows_.size() + 1; }
    // The record of row `index`; null for the own row and past the end.
    const key_row* row(size_t index) const;

    // The row of `id`, or (found false) the index at which it belongs.
    struct place {
        bool found = false;
        size_t index = 1;
    };
    place find(const std::string& id) const;

    // A copy of the record goes in at `index` (1 to count()); false for
    // another index. The copy of the key's numbers throws std::bad_alloc
    // when it cannot be made, and then nothing is inserted.
    bool insert(size_t index, const std::string& id, const peer_key& rec);
    // Row `index` takes the record's key, stamp, trust and trust time; its
    // id stays. False for the own row and past the end.
    bool update(size_t index, const peer_key& rec);
    // Sets the row's trust and trust time only (a trust command).
    bool set_trust(size_t index, uint8_t trust, uint32_t when);
    // Deletes row `index`; false for the own row and past the end.
    bool erase(size_t index);
    void clear() { rows_.clear(); }

    // Update when the id has a row, else insert at its place: the row's
    // index and whether it was inserted.
    std::pair<size_t, bool> put(const std::string& id, const peer_key& rec);

private:
    std::vector<std::unique_ptr<key_row>> rows_; // rows 1 and on
};

// The listing asks for the next page when an answer came back full: the
// next first index, none when the listing ends.
std::optional<uint32_t> key_list_next_page(uint32_t first, size_t answered, uint32_t page_size);

// The key menu's state for the selected rows (ascending indices).
enum class key_trust_mark { unset, mixed, one };
struct key_menu_state {
    key_trust_mark mark = key_trust_mark::unset;
    uint8_t trust = 0;          // the common trust when mark is one
    bool grey_copy = false;     // more than one row selected
    bool grey_remove = false;   // the own row is among them
};
key_menu_state key_menu_state_of(const key_list_model& m, const std::vector<size_t>& selected);

// The list's column widths from what each column needs to show its longest
// cell (`need`, pixels) and the list's client width `avail`. When all fit,
// each column gets its need and the last one the rest as well. When they do
// not, the widest columns give way first: every column keeps its need up to
// one common limit, chosen so that the columns fill `avail` exactly, so a
// short column is never cut while a long one could give. No width is below 0.
std::vector<int> key_list_column_widths(const std::vector<int>& need, int avail);
