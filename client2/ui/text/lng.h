#pragma once

// The language file and the translated texts. Every text the user interface
// shows is fetched by a three-part key: (1, n, 0) is string n of the string
// table, (d, 0, 0) the caption of dialog d, (d, c, 0) the text of control c
// in it, (m, k, 0) the text of item k of menu m and (m, k, v) its variant v,
// (35001, h, 0) text h of the browser-login page. A language file loaded at
// start-up replaces texts by key. Strings and menu texts that it lacks fall
// back to the built-in English table (tarnell_en.lng, compiled in), which
// holds every string and the menu texts that the windows switch to by
// state (a menu item's variants); other menu texts and dialog texts fall
// back to the windows' own, and the dialog texts that the built-in file
// carries for a shipped language file stay empty without one.
//
// The table is process-wide: it is filled on the GUI thread before any
// window exists and only read afterwards, all on the GUI thread, so it has no
// lock. Texts are UTF-8.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

struct lng_key {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;

    friend bool operator<(const lng_key& x, const lng_key& y)
    {
        return std::tie(x.a, x.b, x.c) < std::tie(y.a, y.b, y.c);
    }
    friend bool operator==(const lng_key& x, const lng_key& y) = default;
};

using lng_map = std::map<lng_key, std::string>;

// The largest language file that lng_load reads.
constexpr size_t lng_max_file = 0x40000;

// The number of the line where the last parse stopped: 0 before any parse
// and after a load that failed before parsing; the bad line's number (the
// first line is 1) after a parse that failed.
extern uint32_t lng_parse_line_number;

// Loads the language file at `path`. False, and the table unchanged, when
// the file cannot be opened, measured or read whole, is empty or larger than
// lng_max_file (line number 0), or when a line is bad (its number).
bool lng_load(const std::string& path);

// Parses a whole language file. On success the table holds exactly its
// entries; on failure it keeps what it held and lng_parse_line_number names
// the bad line. A line longer than cfg_max_line ends the input there.
bool lng_parse(std::string_view data);

// The same grammar into a table of the caller's: the built-in texts and the
// tests use it. `line` gets the line number as lng_parse_line_number would.
bool lng_parse_into(std::string_view data, lng_map& table, uint32_t& line);

// The translated texts as the last successful parse left them.
const lng_map& lng_table();

// When the table holds (a, b, c) the output becomes that text (an empty
// text counts as found); otherwise, for a string (a = 1) or a menu item's
// text (a an IDM_ key), the built-in table's text under the same key.
// False, the output unchanged, when neither has the text.
bool lng_string(std::string& out, uint32_t a, uint32_t b, uint32_t c);

// lng_string into an empty text: empty when the text exists nowhere.
std::string lng_text(uint32_t a, uint32_t b, uint32_t c);

// String `id` of the built-in English table; false when it has none.
bool lng_builtin_string(uint32_t id, std::string& out);

// String `id` for use as a printf format whose arguments the program passes:
// the translated text when its conversions (with their length modifiers and
// "*" widths) are those of the built-in text in the same order; otherwise
// the built-in text, and the mismatch is logged, so that a language file
// cannot make the formatter read arguments that were never passed.
std::string lng_format_text(uint32_t id);
// lng_format_text(id) with its one %s filled with `arg`.
std::string lng_format_one(uint32_t id, const std::string& arg);
// The same check for a text under any key, against the program's own
// format `fallback`, which is the answer when the table lacks the key.
std::string lng_format_key(uint32_t a, uint32_t b, uint32_t c, const std::string& fallback);

// A duration in words ("59 seconds", "2 hours", "1 day"); 0xFFFFFFFF is
// "infinite". The words are texts 449 to 459, so a language file may
// translate them.
void lng_format_duration(std::string& out, uint32_t seconds);

// The translated texts of the browser-login page as a compact JSON object,
// each member named by its IDH_ symbol: "{}" when the language file
// translates none of them.
std::string lng_browser_login_texts();
