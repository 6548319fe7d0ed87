#include "client2/shared/cfg_text.h"

#include "client2/shared/cfg_escape.h"
#include "client2/shared/cfg_secret.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string_view>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A whole text that is one unsigned number of at most `max`: an optional
// "+", for hexadecimal an optional "0x", then digits only. A sign "-" never
// fits an unsigned type, and a number that overflows does not fit either.
bool scan_number(std::string_view s, bool hex, uint64_t max, uint64_t& out)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (hex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return false;
    const unsigned base = hex ? 16 : 10;
    uint64_t v = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= static_cast<int>(base))
            return false;
        if (v > (max - d) / base)
            return false;
        v = v * base + d;
    }
    out = v;
    return true;
}

template <class T>
void parse_small(const cfg_entry& e, const std::string& value)
{
    uint64_t v;
    if (scan_number(value, e.flags & CFGF_hex, (UINT64_C(1) << (8 * sizeof(T))) - 1, v))
        *static_cast<T*>(e.value) = static_cast<T>(v);
}

// A CFG_u32 or CFG_u64 value by the entry's flags alone, never by the form
// of an earlier line, so that a text reads the same wherever it stands.
// `form` is the form that took it.
bool read_number(uint32_t flags, const std::string& value, uint64_t max, uint64_t& v, uint32_t& form)
{
    uint32_t ip;
    if ((flags & CFGF_ip) && ip4_from_text(value, ip)) {
        v = ip;
        form = CFGF_ip;
    } else if ((flags & CFGF_hex) && scan_number(value, true, max, v)) {
        form = CFGF_hex;
    } else if (scan_number(value, false, max, v)) {
        form = 0;
    } else {
        return false;
    }
    return true;
}

template <class T>
void parse_number(cfg_entry& e, const std::string& value)
{
    uint64_t v;
    uint32_t form;
    if (!read_number(e.flags, value, std::numeric_limits<T>::max(), v, form))
        return;
    *static_cast<T*>(e.value) = static_cast<T>(v);
    if (!(e.flags & CFGF_nosave))
        e.form = form;
}

void parse_bytes(const cfg_entry& e, const std::string& value)
{
    auto& out = *static_cast<std::string*>(e.value);
    if (e.flags & CFGF_text) {
        out = value;
        return;
    }
    if (value.size() % 2)
        return;
    out.clear();
    for (size_t i = 0; i < value.size(); i += 2) {
        int hi = hex_value(value[i]), lo = hex_value(value[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
}

void apply_secret(cfg_secret& s, std::string_view key, const std::string& value)
{
    if (!s.text || !s.key)
        return;
    std::string plain;
    const bool ok = cfg_value_decrypt(value, plain, *s.key);
    secret_wipe(*s.text);
    s.text->clear();
    if (ok) {
        *s.text = plain;
        secret_wipe(plain);
        s.unreadable.clear();
        return;
    }
    // The value itself may be a password in the clear: only the key is
    // named, and only when the value is new to this binding.
    if (value != s.unreadable)
        log_printf("cfg: value of [%.*s] does not decrypt, taken as not set and kept as it is\n",
                   static_cast<int>(key.size()), key.data());
    secret_wipe(s.unreadable);
    s.unreadable = value;
}

void apply_value(cfg_entry& e, std::string_view key, const std::string& value)
{
    switch (e.type) {
    case CFG_bool:
        if (value == "1" || value == "0")
            *static_cast<bool*>(e.value) = value == "1";
        break;
    case CFG_u8:
        parse_small<uint8_t>(e, value);
        break;
    case CFG_u16:
        parse_small<uint16_t>(e, value);
        break;
    case CFG_u32:
        parse_number<uint32_t>(e, value);
        break;
    case CFG_u64:
        parse_number<uint64_t>(e, value);
        break;
    case CFG_bytes:
        parse_bytes(e, value);
        break;
    case CFG_string:
        *static_cast<std::string*>(e.value) = cfg_text_of(value);
        break;
    case CFG_version: {
        auto& v = *static_cast<std::array<uint32_t, 4>*>(e.value);
        version4_parse(value, v.data());
        break;
    }
    case CFG_secret:
        apply_secret(*static_cast<cfg_secret*>(e.value), key, value);
        break;
    case CFG_list:
        if (e.parse)
            e.parse(value);
        break;
    }
}

std::string hex_upper(const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * data.size());
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string format_number(uint64_t v, uint32_t form, bool wide)
{
    char buf[32];
    if (form == CFGF_ip)
        return ip4_to_text(static_cast<uint32_t>(v));
    if (form == CFGF_hex)
        snprintf(buf, sizeof buf, wide ? "%016" PRIx64 : "%08" PRIx64, v);
    else
        snprintf(buf, sizeof buf, "%" PRIu64, v);
    return buf;
}

// The number in the form it was last read in while that text reads back
// as the same number, else in the form of the entry's flags, which always
// does: decimal digits are hexadecimal ones too, so "10" read in decimal
// after a line too long for hexadecimal would come back as 16.
template <class T>
std::string format_number(const cfg_entry& e)
{
    const uint64_t v = *static_cast<const T*>(e.value);
    const bool wide = sizeof(T) == 8;
    std::string text = format_number(v, e.form, wide);
    uint64_t back;
    uint32_t form;
    if (read_number(e.flags, text, std::numeric_limits<T>::max(), back, form) && back == v)
        return text;
    return format_number(v, cfg_flags_form(e.flags), wide);
}

// The value text of a single-valued entry; false when it has none to write
// (a secret that is not kept or could not be encrypted).
bool format_value(const cfg_entry& e, std::string& out)
{
    char buf[32];
    switch (e.type) {
    case CFG_bool:
        out = *static_cast<const bool*>(e.value) ? "1" : "0";
        return true;
    case CFG_u8:
        snprintf(buf, sizeof buf, (e.flags & CFGF_hex) ? "%02x" : "%u", *static_cast<const uint8_t*>(e.value));
        out = buf;
        return true;
    case CFG_u16:
        snprintf(buf, sizeof buf, (e.flags & CFGF_hex) ? "%04x" : "%u", *static_cast<const uint16_t*>(e.value));
        out = buf;
        return true;
    case CFG_u32:
        out = format_number<uint32_t>(e);
        return true;
    case CFG_u64:
        out = format_number<uint64_t>(e);
        return true;
    case CFG_bytes: {
        const auto& v = *static_cast<const std::string*>(e.value);
        out = (e.flags & CFGF_text) ? v : hex_upper(v);
        return true;
    }
    case CFG_string:
        out = cfg_text_value(cfg_escape(*static_cast<const std::string*>(e.value)));
        return true;
    case CFG_version: {
        const auto& v = *static_cast<const std::array<uint32_t, 4>*>(e.value);
        snprintf(buf, sizeof buf, "%" PRIu32 ".%" PRIu32 ".%" PRIu32 ".%" PRIu32, v[0], v[1], v[2], v[3]);
        out = buf;
        return true;
    }
    case CFG_secret: {
        const auto& s = *static_cast<const cfg_secret*>(e.value);
        out.clear();
        if (!s.text || !s.key || (s.keep && !*s.keep))
            return false;
        if (s.text->empty() && !s.unreadable.empty()) {
            out = s.unreadable;
            return true;
        }
        return cfg_value_encrypt(*s.text, out, *s.key);
    }
    default:
        // Followed by the line's own "\n", this leaves an empty line after it.
        snprintf(buf, sizeof buf, "# unknown type %u\n", e.type);
        out = buf;
        return true;
    }
}

std::string key_column(const std::string& key)
{
    std::string col = key;
    if (col.size() < 20)
        col.append(20 - col.size(), ' ');
    col += ' ';
    return col;
}

// A value whose line the reader would pass over is lost at the next load.
void put_line(std::string& out, const std::string& key, const std::string& col, const std::string& value)
{
    if (col.size() + value.size() > cfg_max_line) {
        log_printf("cfg: value of [%s] is too long, not written\n", key.c_str());
        return;
    }
    out += col;
    out += value;
    out += '\n';
}

// Plain-text values are written unescaped: a line break in one would cut
// it short and let the rest pass for other keys at the next load.
bool breaks_line(const std::string& key, const std::string& value)
{
    if (value.find_first_of("\r\n") == std::string::npos)
        return false;
    log_printf("cfg: value of [%s] holds a line break, not written\n", key.c_str());
    return true;
}

} // namespace

std::string cfg_text_value(std::string escaped)
{
    if (escaped.empty() || is_blank(escaped.front()))
        escaped.insert(0, cfg_text_mark);
    return escaped;
}

std::string cfg_text_of(std::string_view value)
{
    if (value.starts_with(cfg_text_mark))
        value.remove_prefix(cfg_text_mark.size());
    std::string text(value);
    cfg_unescape(text);
    return text;
}

bool cfg_parse_text(const std::string& text, cfg_table& table)
{
    size_t pos = 0;
    unsigned line_no = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + pos, end - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        line_no++;

        if (line.size() > cfg_max_line) {
            log_printf("cfg: line %u is too long, skipped\n", line_no);
            continue;
        }
        if (line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        while (!line.empty() && is_blank(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;

        size_t k = 0;
        while (k < line.size() && !is_blank(line[k]))
            k++;
        std::string_view key = line.substr(0, k);
        line.remove_prefix(k);
        while (!line.empty() && is_blank(line.front()))
            line.remove_prefix(1);
        if (line.empty())
            continue;

        auto it = table.find(key);
        if (it == table.end())
            continue;
        apply_value(it->second, key, std::string(line));
    }
    return true;
}

bool cfg_format_text(std::string& out, const cfg_table& table)
{
    out.clear();
    std::string value;
    for (const auto& [key, e] : table) {
        if (e.flags & CFGF_nosave)
            continue;
        std::string col = key_column(key);
        if (e.type == CFG_list) {
            if (!e.format)
                continue;
            for (uint32_t i = 0;; i++) {
                value.clear();
                if (!e.format(i, value))
                    break;
                if (!breaks_line(key, value))
                    put_line(out, key, col, value);
            }
            continue;
        }
        if (!format_value(e, value))
            value.clear();
        if (e.type == CFG_bytes && (e.flags & CFGF_text) && breaks_line(key, value))
            continue;
        put_line(out, key, col, value);
    }
    return true;
}
