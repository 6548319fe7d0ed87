#include "client2/ui/text/lng.h"

#include "client2/ui/text/lng_builtin.h"
#include "client2/ui/text/lng_symbols.h"
#include "common/log.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The built-in string table, parsed from the compiled-in English file on
// first use.
const lng_map& builtin()
{
    static const lng_map strings = [] {
        lng_map m;
        uint32_t line;
        std::string_view data(reinterpret_cast<const char*>(lng_builtin_file), lng_builtin_file_size);
        if (!lng_parse_into(data, m, line))
            log_printf("lng: built-in texts are invalid (line %u)\n", line);
        return m;
    }();
    return strings;
}

// The conversions of a printf format, each as its length modifier and
// conversion letter, with a "*" for every width or precision taken from the
// arguments. False for a format that printf would not read safely: a
// positional argument, a conversion that writes ("%n") or one that is cut off
// or unknown.
bool conversions(const std::string& format, std::vector<std::string>& out)
{
    static const char flags[] = "-+ #0'";
    static const char lengths[] = "hlLqjzt";
    static const char letters[] = "diouxXeEfFgGaAcspm";
    out.clear();
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%')
            continue;
        i++;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && strchr(flags, format[i]) && format[i])
            i++;
        for (int part = 0; part < 2; part++) {
            if (part == 1) {
                if (i >= format.size() || format[i] != '.')
                    break;
                i++;
            }
            if (i < format.size() && format[i] == '*') {
                out.push_back("*");
                i++;
            }
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                i++;
            if (i < format.size() && format[i] == '$')
                return false;
        }
        std::string conv;
        while (i < format.size() && strchr(lengths, format[i]) && format[i])
            conv += format[i++];
        if (i >= format.size() || !strchr(letters, format[i]) || !format[i])
            return false;
        conv += format[i];
        out.push_back(conv);
    }
    return true;
}

// Whether `a` names a menu or popup (an IDM_ symbol): the first part of
// the key of a menu item's text.
bool is_menu_key(uint32_t a)
{
    static const std::set<uint32_t> menus = [] {
        std::set<uint32_t> m;
        for (const lng_symbol* s = lng_symbols; s->name; ++s)
            if (std::string_view(s->name).starts_with("IDM_"))
                m.insert(s->id);
        return m;
    }();
    return menus.count(a) != 0;
}

} // namespace

bool lng_builtin_string(uint32_t id, std::string& out)
{
    auto it = builtin().find({1, id, 0});
    if (it == builtin().end())
        return false;
    out = it->second;
    return true;
}

bool lng_string(std::string& out, uint32_t a, uint32_t b, uint32_t c)
{
    auto it = lng_table().find({a, b, c});
    if (it != lng_table().end()) {
        out = it->second;
        return true;
    }
    // Dialog texts that only a language file has stay without one.
    if (a != 1 && !is_menu_key(a))
        return false;
    auto own = builtin().find({a, b, c});
    if (own == builtin().end())
        return false;
    out = own->second;
    return true;
}

std::string lng_text(uint32_t a, uint32_t b, uint32_t c)
{
    std::string s;
    lng_string(s, a, b, c);
    return s;
}

std::string lng_format_text(uint32_t id)
{
    std::string own;
    bool has_own = lng_builtin_string(id, own);
    auto it = lng_table().find({1, id, 0});
    if (it == lng_table().end())
        return own;
    std::vector<std::string> want, got;
    bool own_ok = has_own ? conversions(own, want) : true;
    if (own_ok && conversions(it->second, got) && got == want)
        return it->second;
    log_printf("lng: text %u does not match its arguments\n", id);
    return own;
}

std::string lng_format_one(uint32_t id, const std::string& arg)
{
    const std::string fmt = lng_format_text(id);
    const int n = std::snprintf(nullptr, 0, fmt.c_str(), arg.c_str());
    if (n < 0)
        return fmt;
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt.c_str(), arg.c_str());
    out.resize(size_t(n));
    return out;
}

std::string lng_format_key(uint32_t a, uint32_t b, uint32_t c, const std::string& fallback)
{
    auto it = lng_table().find({a, b, c});
    if (it == lng_table().end())
        return fallback;
    std::vector<std::string> want, got;
    if (conversions(fallback, want) && conversions(it->second, got) && got == want)
        return it->second;
    log_printf("lng: text %u.%u.%u does not match its arguments\n", a, b, c);
    return fallback;
}

void lng_format_duration(std::string& out, uint32_t s)
{
    struct unit {
        uint32_t below;
        uint32_t divisor;
        uint32_t one;
    };
    // Each unit's plural word is the text after its singular.
    static const unit units[] = {
        {120, 1, 450},
        {7200, 60, 452},
        {172800, 3600, 454},
        {5184000, 86400, 456},
        {UINT32_MAX, 2592000, 458},
    };
    std::string word;
    if (s == 0xFFFFFFFF) {
        lng_string(word, 1, 449, 0);
        out = word;
        return;
    }
    const unit* u = units;
    while (s >= u->below)
        u++;
    unsigned long value = s / u->divisor;
    lng_string(word, 1, value == 1 ? u->one : u->one + 1, 0);
    char buf[32];
    snprintf(buf, sizeof buf, "%lu ", value);
    out = buf + word;
}

std::string lng_browser_login_texts()
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    const lng_symbol* s = lng_symbols;
    while (s->name && s->id != IDH_BROWSER_LOGIN)
        s++;
    if (s->name)
        s++;
    for (; s->name && s->id != IDH_BROWSER_LOGIN_END; ++s) {
        auto it = lng_table().find({IDH_BROWSER_LOGIN, s->id, 0});
        if (it == lng_table().end())
            continue;
        const std::string& text = it->second;
        // The page parses this as JSON: a text that is not UTF-8 would make
        // all of it unreadable.
        rapidjson::MemoryStream in(text.data(), text.size());
        bool valid = true;
        while (valid && in.Tell() < text.size()) {
            unsigned cp;
            valid = rapidjson::UTF8<>::Decode(in, &cp);
        }
        if (!valid) {
            log_printf("lng: %s is not UTF-8, left out\n", s->name);
            continue;
        }
        w.Key(s->name);
        w.String(text.data(), rapidjson::SizeType(text.size()));
    }
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}
