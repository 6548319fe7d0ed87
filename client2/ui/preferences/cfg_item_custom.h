#pragma once

// Items that the page edits in a dialog of their own rather than in the
// list: a password (one text, shown masked) and the peer label templates
// (two texts). The item does not know the dialogs; it asks the page, which
// implements cfg_item_page_cb, owns the dialogs and is their owner window.

#include "client2/ui/preferences/cfg_item.h"

// The Settings page as the custom items see it: the two editor dialogs.
// The page implements it and is handed to the catalogue, which gives it to
// the items that need it; the page must outlive its items. Called on the GUI
// thread from cfg_item_custom::edit, that is when the page asks an item to
// edit itself; a call shows its dialog modally and must not destroy the
// item tree.
class cfg_item_page_cb {
public:
    virtual ~cfg_item_page_cb() = default;

    // The set-password prompt. `password` holds the current password; true
    // when the user accepted, with the new one in `password`. `info` is the
    // string id of the prompt's line that says what the password is for.
    virtual bool on_edit_password(std::string& password, uint32_t info) = 0;
    // The peer-label dialog with the templates of a connected and of a
    // disconnected peer; true when the user accepted, with the new ones.
    virtual bool on_edit_label_format(std::string& connected, std::string& disconnected) = 0;
};

class cfg_item_custom final : public cfg_item_value {
public:
    enum editor_kind : uint32_t {
        password_editor,      // one field
        label_format_editor,  // two fields
    };

    // One field, edited with the password prompt.
    cfg_item_custom(std::string label, std::string* field, std::unique_ptr<cnd_expr> condition);
    // Two fields, edited with the peer-label dialog.
    cfg_item_custom(std::string label, std::string* first, std::string* second,
                    std::unique_ptr<cnd_expr> condition);
    // A masked item's copies are wiped.
    ~cfg_item_custom() override;

    uint32_t type() const override { return CIT_custom; }
    // Masked: one "●" per byte of the first copy, so the length shows and
    // the text does not. Otherwise the first copy and, with a second field,
    // ", " and the second copy.
    std::string text() const override;
    bool is_modified() const override;
    void load() override;
    void store() override;

    // Opens the item's editor through its owner; true when the user changed
    // the copies. False, after logging an assertion, without an owner.
    bool edit();

    const editor_kind editor;
    bool masked = false;
    uint32_t info = 0;                  // the password prompt's line (a string id)
    cfg_item_page_cb* owner = nullptr;  // not owned
    std::string first_copy;
    std::string second_copy;

    std::string* first_field() const { return first_; }
    std::string* second_field() const { return second_; }

private:
    std::string* first_;
    std::string* second_;  // null for a one-field item
};
