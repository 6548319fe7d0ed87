#pragma once

// How wide a text shows in a terminal, so that the columns of `list` line up
// whatever script a nickname is written in. The widths are the C library's
// (wcwidth), the tables a terminal's own library draws by: two columns for
// East Asian wide and full-width characters and most emoji, none for
// combining marks, format characters (direction marks and isolates,
// joiners) and vowel signs drawn over or under their consonant, one
// otherwise. They are read under a UTF-8 locale object of the client's own,
// "C.UTF-8", so they do not depend on the locale the process runs under. A
// character the library gives no width (a control, a code point not yet
// assigned) counts one column, as does each byte that is not part of
// well-formed UTF-8; the texts come here escaped (cli_printable), so that
// these are rare. Without a C.UTF-8 locale on the system every character
// counts one column.

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The widths by the tables of one UTF-8 locale, made by its name.
class cli_widths {
public:
    explicit cli_widths(const char* locale_name);
    ~cli_widths();
    cli_widths(const cli_widths&) = delete;
    cli_widths& operator=(const cli_widths&) = delete;

    // False when the system has no such locale: every character then
    // counts one column.
    bool has_tables() const { return loc_ != locale_t(0); }

    // The columns of a UTF-8 text.
    size_t text_columns(std::string_view text) const;

    // The text cut to at most `columns` columns, never inside a character,
    // and filled with blanks to exactly `columns`: a character that would
    // cross the edge is left out, so that a wide one at the edge gives way
    // to a blank, and a mark that takes no column stays with the character
    // before it.
    std::string pad_columns(std::string_view text, size_t columns) const;

private:
    locale_t loc_;
};

// The client's widths, by "C.UTF-8", made at the first use and kept.
const cli_widths& cli_widths_default();

// cli_widths_default()'s text_columns and pad_columns.
size_t cli_text_columns(std::string_view text);
std::string cli_pad_columns(std::string_view text, size_t columns);
