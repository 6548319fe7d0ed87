#include "client2/engine/cli/cli_columns.h"

#include <cwchar>

namespace {

// Decodes the well-formed UTF-8 sequence at `pos`: its length and code
// point, or length 1 and no code point for a byte that starts none
// (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
size_t columns_decode(std::string_view s, size_t pos, uint32_t& cp)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    size_t len;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        cp = UINT32_MAX;
        return 1;
    }
    if (pos + len > s.size()) {
        cp = UINT32_MAX;
        return 1;
    }
    for (size_t i = 1; i < len; i++) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            cp = UINT32_MAX;
            return 1;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = UINT32_MAX;
        return 1;
    }
    return len;
}

// Puts the widths' locale in force on this thread while it lives: wcwidth
// reads the thread's locale, which is then set back as it was (the
// process's global one or a thread's own).
class columns_locale_scope {
public:
    // Without a locale (or when it cannot be put in force) every character
    // counts one column.
    explicit columns_locale_scope(locale_t loc) : before_(loc ? uselocale(loc) : locale_t(0)) {}
    ~columns_locale_scope()
    {
        if (before_)
            uselocale(before_);
    }
    columns_locale_scope(const columns_locale_scope&) = delete;
    columns_locale_scope& operator=(const columns_locale_scope&) = delete;

    // The columns of a character, or of a byte that starts none (UINT32_MAX).
    size_t columns(uint32_t cp) const
    {
        if (cp == UINT32_MAX || !before_)
            return 1;
        const int w = wcwidth(static_cast<wchar_t>(cp));
        return w < 0 ? 1 : static_cast<size_t>(w);
    }

private:
    locale_t before_;
};

} // namespace

cli_widths::cli_widths(const char* locale_name) : loc_(newlocale(LC_CTYPE_MASK, locale_name, locale_t(0))) {}

cli_widths::~cli_widths()
{
    if (loc_)
        freelocale(loc_);
}

size_t cli_widths::text_columns(std::string_view text) const
{
    columns_locale_scope in(loc_);
    size_t columns = 0;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp;
        pos += columns_decode(text, pos, cp);
        columns += in.columns(cp);
    }
    return columns;
}

std::string cli_widths::pad_columns(std::string_view text, size_t columns) const
{
    columns_locale_scope in(loc_);
    std::string out;
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp;
        size_t len = columns_decode(text, pos, cp);
        size_t width = in.columns(cp);
        if (used + width > columns)
            break;
        out.append(text.substr(pos, len));
        used += width;
        pos += len;
    }
    out.append(columns - used, ' ');
    return out;
}

const cli_widths& cli_widths_default()
{
    // Every Debian C library carries C.UTF-8; it is made once and kept for
    // the process's life.
    static const cli_widths widths("C.UTF-8");
    return widths;
}

size_t cli_text_columns(std::string_view text) { return cli_widths_default().text_columns(text); }

std::string cli_pad_columns(std::string_view text, size_t columns)
{
    return cli_widths_default().pad_columns(text, columns);
}
