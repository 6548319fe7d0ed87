#pragma once

// The symbol table of the language file: the symbolic names of the user
// interface's resource identifiers (IDS_ strings, IDD_ dialogs, IDC_
// controls, IDM_ menus and popups, ID_ menu commands, IDH_ texts of the
// browser-login page, and the standard button names IDOK to IDCLOSE) with
// their numbers. Constant data generated at build time from lng_symbols.txt.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct lng_symbol {
    uint32_t id;
    const char* name;
};

// All names, ended by an entry with id 0 and no name. The IDH_ entries stand
// together in ascending order, from IDH_BROWSER_LOGIN to IDH_BROWSER_LOGIN_END.
extern const lng_symbol lng_symbols[];
// The number of named entries (without the end entry).
extern const size_t lng_symbol_count;

enum : uint32_t {
    IDH_BROWSER_LOGIN = 35001,
    IDH_BROWSER_LOGIN_END = 35028,
};

// The id of the first entry whose name equals `name` exactly (case matters),
// or 0 when there is none.
uint32_t lng_symbol_id(std::string_view name);
