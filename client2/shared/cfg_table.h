#pragma once

// Key tables of the typed text configuration file. A settings or state
// object describes its keys once: each key text binds a variable of the
// object with its type and flags, and the same table serves for reading
// (cfg_parse_text) and writing (cfg_format_text). Keys are kept, and
// written, in plain byte order. A table lives as long as the object whose
// variables it points to and is used on one thread at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

enum cfg_type : uint32_t {
    CFG_bool = 1,     // bool: "1" or "0"
    CFG_u8 = 2,       // uint8_t: decimal, or two hex digits with CFGF_hex
    CFG_u16 = 3,      // uint16_t: decimal, or four hex digits with CFGF_hex
    CFG_u32 = 4,      // uint32_t: decimal, eight hex digits, or a dotted address
    CFG_u64 = 5,      // uint64_t: decimal, or sixteen hex digits
    CFG_bytes = 6,    // std::string of bytes: upper-case hex pairs, or the text with CFGF_text
    CFG_string = 7,   // std::string: escaped text (cfg_escape)
    CFG_version = 8,  // std::array<uint32_t, 4>: "a.b.c.d"
    CFG_secret = 9,   // cfg_secret: an encrypted value (cfg_value_encrypt)
    CFG_list = 10,    // callbacks: one line per item
};

enum : uint32_t {
    CFGF_hex = 1,     // numbers in hexadecimal
    CFGF_ip = 2,      // CFG_u32 as a dotted IPv4 address
    CFGF_text = 4,    // CFG_bytes holds plain text
    CFGF_nosave = 16, // read but never written; for CFG_u32/u64 the form read is not recorded
};

// A CFG_u32 or CFG_u64 entry reads every value by its flags: the dotted
// form (with CFGF_ip), hexadecimal (with CFGF_hex), then decimal, whatever
// its earlier lines were, so one text always gives one number. The form in
// which a value was last read is recorded in the entry's `form` (CFGF_ip,
// CFGF_hex or 0) and the value is written back in it, as it was found, as
// long as that text reads back as the same number; otherwise (a number
// read in decimal only because it was too long for hexadecimal, then set
// to one that is not) it is written in the form of the flags.
inline uint32_t cfg_flags_form(uint32_t flags)
{
    return (flags & CFGF_ip) ? uint32_t(CFGF_ip) : flags & CFGF_hex;
}

// A CFG_secret binding: the text, whether it is kept in the file, and the
// 32-byte value key it is encrypted with (a setting of the owner; its
// default is cfg_default_value_key()). A null keep switch means always kept.
//
// A value in the file that does not decrypt (a password written by hand in
// the clear, a value of another key) is logged by the key's name, counts
// as not set, and is kept in `unreadable` so that the next save writes it
// back as it was, until a text is set.
struct cfg_secret {
    std::string* text = nullptr;
    const bool* keep = nullptr;
    const std::string* key = nullptr;
    std::string unreadable;
};

// CFG_list callbacks. The parse callback gets the value text of every line
// of the key, in file order. The format callback fills `out` with item
// `index` (from 0) and returns true, or returns false when there is no such
// item.
using cfg_parse_cb = std::function<void(const std::string& value)>;
using cfg_format_cb = std::function<bool(uint32_t index, std::string& out)>;

struct cfg_entry {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t form = 0;           // CFG_u32/u64: the form last read, at first that of the flags
    void* value = nullptr;       // the bound variable; for CFG_secret a cfg_secret
    cfg_parse_cb parse;          // CFG_list only
    cfg_format_cb format;        // CFG_list only
};

// Registering a key that is present already replaces its entry.
using cfg_table = std::map<std::string, cfg_entry, std::less<>>;

// Makes `e` a CFG_list entry: with no format callback it is CFGF_nosave,
// otherwise its flags are cleared.
void cfg_entry_init_list(cfg_entry& e, cfg_parse_cb parse, cfg_format_cb format);

cfg_entry cfg_bind_bool(bool& v, uint32_t flags = 0);
cfg_entry cfg_bind_u8(uint8_t& v, uint32_t flags = 0);
cfg_entry cfg_bind_u16(uint16_t& v, uint32_t flags = 0);
cfg_entry cfg_bind_u32(uint32_t& v, uint32_t flags = 0);
cfg_entry cfg_bind_u64(uint64_t& v, uint32_t flags = 0);
cfg_entry cfg_bind_bytes(std::string& v, uint32_t flags = 0);
cfg_entry cfg_bind_string(std::string& v, uint32_t flags = 0);
cfg_entry cfg_bind_version(std::array<uint32_t, 4>& v, uint32_t flags = 0);
cfg_entry cfg_bind_secret(cfg_secret& v, uint32_t flags = 0);
cfg_entry cfg_bind_list(cfg_parse_cb parse, cfg_format_cb format);
