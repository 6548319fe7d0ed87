/*
 * Reads a language file into a table of texts by three-part key. The loader reads the file whole,
 * the parser walks it line by line, and a small state object collects each entry until the next
 * one, or the end of the input, shows that it is complete. Entries go into a fresh map that
 * replaces the caller's only on success, so a bad line leaves the earlier texts in place.
 */
#include "client2/ui/text/lng.h"

#include "client2/shared/cfg_escape.h"
#include "client2/shared/cfg_text.h"
#include "client2/ui/text/lng_symbols.h"
#include "common/log.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

uint32_t lng_parse_line_number = 0;

namespace {

lng_map table;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_space(std::string_view& s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
}

// One name part: up to white space, ".", "=" or the end; the character that
// ends it is taken with it. `end` is that character, 0 at the end of line.
std::string_view read_name(std::string_view& s, char& end)
{
    size_t n = 0;
    while (n < s.size() && !is_space(s[n]) && s[n] != '.' && s[n] != '=')
        n++;
    std::string_view name = s.substr(0, n);
    end = n < s.size() ? s[n] : 0;
    s.remove_prefix(n < s.size() ? n + 1 : n);
    return name;
}

// A decimal number as the C library's "%u" reads it: leading white space,
// an optional sign, at least one digit. The one character after the digits
// is taken too, whatever it is.
std::optional<uint32_t> read_number(std::string_view& s)
{
    skip_space(s);
    bool minus = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        minus = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return std::nullopt;
    uint64_t v = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        // Clamping at every digit keeps the product far inside 64 bits however long the number is:
        // 4294967296 ends as 4294967295.
        v = std::min<uint64_t>(v * 10 + uint64_t(s.front() - '0'), UINT32_MAX);
        s.remove_prefix(1);
    }
    if (!s.empty())
        s.remove_prefix(1);
    uint32_t u = uint32_t(v);
    // A minus sign wraps modulo 2^32, so "-1" gives 4294967295.
    return minus ? uint32_t(0u - u) : u;
}

// Holds the one entry still being collected. Its text may run over several quoted lines, so it
// reaches the map only through finish().
class parse_state {
public:
    explicit parse_state(lng_map& out) : out_(out) {}

    void finish()
    {
        if (!pending_)
            return;
        // Escapes are resolved once, on the joined text, not part by part. A key that appears
        // twice keeps its later text.
        cfg_unescape(text_);
        out_[key_] = std::move(text_);
        text_.clear();
        pending_ = false;
    }

    // A quoted part: from the opening quote to the closing one, which must
    // end the line.
    bool text_part(std::string_view s)
    {
        // Quoted text before any entry is an error. Reading the last character relies on both
        // callers passing a non-empty view.
        if (!pending_ || s.back() != '"')
            return false;
        if (s.size() > 1)
            text_.append(s.substr(1, s.size() - 2));
        return true;
    }

    bool entry(std::string_view s)
    {
        // The previous entry must be stored before key_ is overwritten below.
        finish();
        char end;
        std::string_view first = read_name(s, end);
        lng_key k{lng_symbol_id(first), 0, 0};
        if (k.a == 0)
            return false;
        bool one_part = true;
        if (end == '.') {
            one_part = false;
            k.b = lng_symbol_id(read_name(s, end));
            if (k.b == 0)
                return false;
            if (end == '.') {
                std::optional<uint32_t> v = read_number(s);
                if (!v)
                    return false;
                k.c = *v;
            }
        }
        // A lone string name moves to the second place under table 1: id 132 becomes (1, 132, 0),
        // while a lone dialog name with id d stays (d, 0, 0).
        if (one_part && first.starts_with("IDS"))
            k = {1, k.a, 0};
        if (s.empty())
            return false;
        // The character that ended the last name or number is already gone, so the equals sign
        // needs white space before it: `IDS_S_CONN = "x"` passes, `IDS_S_CONN="x"` does not.
        skip_space(s);
        if (s.empty() || s.front() != '=')
            return false;
        s.remove_prefix(1);
        skip_space(s);
        // From here the entry counts even without text on its own line; quoted lines below add to
        // it, and with none it is stored empty.
        pending_ = true;
        key_ = k;
        if (!s.empty() && s.front() == '"')
            return text_part(s);
        return true;
    }

    bool line(std::string_view s)
    {
        skip_space(s);
        if (s.empty() || s.front() == '#')
            return true;
        // The first character is known not to be white space, so this loop stops before the view
        // is empty. It also drops the carriage return of a CRLF line.
        while (is_space(s.back()))
            s.remove_suffix(1);
        if (s.front() == '"')
            return text_part(s);
        return entry(s);
    }

private:
    lng_map& out_;
    bool pending_ = false;
    lng_key key_;
    std::string text_;
};

} // namespace

bool lng_parse_into(std::string_view data, lng_map& out, uint32_t& line_no)
{
    lng_map parsed;
    parse_state st(parsed);
    line_no = 1;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        std::string_view line = data.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? data.size() : nl + 1;
        // The configuration files' reader stops at a line it cannot hold;
        // what came before it stands.
        if (line.size() > cfg_max_line)
            break;
        // A UTF-8 byte order mark is dropped at the start of any line, not just the first.
        if (line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        if (!st.line(line))
            return false;
        // Counts only accepted lines, so a failure leaves the bad line's own number: two good
        // lines and then a bad one give 3.
        line_no++;
    }
    // No later entry follows the last one to store it.
    st.finish();
    // Replaces the whole map, so iterators and references to texts taken from it earlier are no
    // longer valid.
    out = std::move(parsed);
    return true;
}

bool lng_parse(std::string_view data)
{
    return lng_parse_into(data, table, lng_parse_line_number);
}

const lng_map& lng_table()
{
    return table;
}

bool lng_load(const std::string& path)
{
    // Failures before parsing, an empty file or a short read among them, leave this 0; lng_parse
    // sets it from 1 up.
    lng_parse_line_number = 0;
    FILE* f = os_fopen(path, "rb");
    if (!f) {
        log_printf("lng: cannot open [%s]\n", path.c_str());
        return false;
    }
    int64_t size = os_fsize(f);
    if (size < 0) {
        log_printf("lng: os_fsize(%s) failed\n", path.c_str());
        fclose(f);
        return false;
    }
    if (uint64_t(size) > lng_max_file) {
        log_printf("lng: file is too big (%lld bytes)\n", (long long)size);
        fclose(f);
        return false;
    }
    std::string data(size_t(size), '\0');
    size_t got = data.empty() ? 0 : fread(data.data(), 1, data.size(), f);
    fclose(f);
    if (data.empty() || got != data.size())
        return false;
    return lng_parse(data);
}
