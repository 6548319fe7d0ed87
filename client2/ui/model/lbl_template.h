#pragma once

// Peer label templates: literal text and $-macros such as "$NICK - $VIP",
// parsed once into a list of items and rendered for a peer whenever its
// label is needed. The same templates drive the custom peer command. Each
// item tells whether it shows live statistics (kind 2), so that the user
// interface asks the engine for statistics only while a template in use
// needs them. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class peer;
struct stats_windows;

// Macro kinds (bits of a kind mask).
enum : uint8_t {
    LBL_ident = 1,   // changes only with the peer record
    LBL_stats = 2,   // changes with every statistics event
};

class lbl_item {
public:
    virtual ~lbl_item() = default;
    // Whether the item shows a macro of one of the kinds in the mask.
    virtual bool uses(uint8_t kinds) const = 0;
    // The item's text for the peer (null: no peer).
    virtual std::string render(const peer* p, const stats_windows& w) const = 0;
};

using lbl_list = std::vector<std::unique_ptr<lbl_item>>;

using lbl_render_fn = std::string (*)(const peer* p, const stats_windows& w);

struct lbl_macro_entry {
    const char* name;
    uint8_t kind;
    lbl_render_fn render;
};

// The macros, in the label dialog's order, ended by an entry without name.
extern const lbl_macro_entry lbl_macro_table[];

class lbl_string final : public lbl_item {
public:
    explicit lbl_string(std::string text) : text(std::move(text)) {}
    bool uses(uint8_t) const override { return false; }
    std::string render(const peer*, const stats_windows&) const override { return text; }

    std::string text;
};

class lbl_macro final : public lbl_item {
public:
    explicit lbl_macro(const lbl_macro_entry& e) : entry(e) {}
    bool uses(uint8_t kinds) const override { return (entry.kind & kinds) != 0; }
    std::string render(const peer* p, const stats_windows& w) const override { return entry.render(p, w); }

    const lbl_macro_entry& entry;
};

// Replaces the list's items with the parsed template. At each position the
// longest macro name that the text starts with (bytewise, case-sensitive)
// becomes a macro item; everything else, a lone "$" included, is literal.
void lbl_parse(lbl_list& list, const std::string& text);

// The items' texts for the peer, concatenated.
std::string lbl_render(const lbl_list& list, const peer* p, const stats_windows& w);

void lbl_list_clear(lbl_list& list);

// Whether any item of the list uses a kind of the mask.
bool lbl_uses(const lbl_list& list, uint8_t kinds);

// The label dialog's descriptions: the macro's name and the string id of
// its text, ended by an entry without name.
struct lbl_help_entry {
    const char* name;
    uint32_t text_id;
};
extern const lbl_help_entry lbl_macro_help[];

// The translated description of a macro; empty when it has none.
std::string lbl_help_text(const char* name);

// The custom peer command as an argument vector: the template is split into
// words first (blanks and tabs outside double quotes separate words, the
// quotes themselves are dropped, a backslash before a double quote makes it
// a literal quote; any other backslash stays), then each word's macros are
// rendered for the peer. A peer's values can therefore never add or split
// an argument. Empty words ("") are kept.
std::vector<std::string> lbl_command_argv(const std::string& command, const peer* p, const stats_windows& w);
