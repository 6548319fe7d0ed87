#pragma once

// The settings items of the Preferences window's Settings page: a two-level
// tree of groups and, under each group, value items. A value item is bound
// to one field of the settings object (or a few), keeps an edit copy of it,
// shows the copy as text, tells whether it differs from the field, and
// writes it back only on `store`, which is the only way an item changes the
// settings. Items never name a settings key: they hold the field's address.
//
// The catalogue (settings_tree_build.h) builds the tree; the page lists it,
// edits the copies (through each kind's own operations and public copies)
// and calls `store` on every item when the window is confirmed. Texts are
// UTF-8. GUI thread only.
//
// Ownership: a group owns its items, an item its condition, an edit item
// its validators, an enum its options. Conditions point at the items they
// read without owning them.

#include "client2/ui/preferences/cnd_expr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The item kinds; both subclasses of the check, edit and addr families share
// their family's kind.
enum cfg_item_kind : uint32_t {
    CIT_group = 0,
    CIT_label = 1,
    CIT_const = 2,
    CIT_check = 3,
    CIT_edit = 4,
    CIT_enum = 5,
    CIT_addr = 6,
    CIT_color = 7,
    CIT_custom = 8,
};

class cfg_item {
public:
    explicit cfg_item(std::string label);
    cfg_item(const cfg_item&) = delete;
    cfg_item& operator=(const cfg_item&) = delete;
    virtual ~cfg_item();

    virtual uint32_t type() const = 0;

    int row_index = -1;  // the item's row in the page's list; the page sets it
    std::string label;   // the first column's text
};

class cfg_item_value : public cfg_item {
public:
    ~cfg_item_value() override;

    // Editable, and no condition or one that holds.
    virtual bool is_enabled() const;
    // The value column's text.
    virtual std::string text() const = 0;
    // The edit copy differs from the field.
    virtual bool is_modified() const = 0;
    // Edit copy := field.
    virtual void load() = 0;
    // Field := edit copy.
    virtual void store() = 0;
    // The string id of the first error of the edit copy, 0 when it is
    // acceptable; never changes the copy. Only edit and addr items refuse.
    virtual uint32_t validate() const { return 0; }

    bool editable;                        // off for labels; the builder and the page may change it
    std::unique_ptr<cnd_expr> condition;  // null when the item has none
    // The items whose conditions read this one (not owned): the page redraws
    // them when this item's copy changes.
    std::vector<cfg_item_value*> dependents;

protected:
    // Adds the item to the dependents list of every item that the condition
    // reads, so an item must be built after those.
    cfg_item_value(std::string label, std::unique_ptr<cnd_expr> condition, bool editable = true);
};

// A group of value items, in insertion order; it destroys them in that order.
class cfg_item_group final : public cfg_item {
public:
    using cfg_item::cfg_item;
    ~cfg_item_group() override;

    uint32_t type() const override { return CIT_group; }

    // Appends the item and answers it, so that the builder can keep it.
    template <class T>
    T* add(std::unique_ptr<T> item)
    {
        T* p = item.get();
        children.push_back(std::move(item));
        return p;
    }

    std::vector<std::unique_ptr<cfg_item_value>> children;
};
