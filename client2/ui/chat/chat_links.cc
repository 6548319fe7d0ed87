#include "client2/ui/chat/chat_links.h"

#include "client2/shared/cfg_wstring.h"

namespace {

struct prefix {
    std::u16string_view text;
    const char* opened_as; // put in front of the run's text to make its target
};

constexpr prefix prefixes[] = {
    {u"http://", ""},
    {u"https://", ""},
    {u"mailto:", ""},
    {u"www.", "http://"},
};

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool starts_with_nocase(std::u16string_view s, std::u16string_view p)
{
    if (s.size() < p.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (lower(s[i]) != p[i])
            return false;
    return true;
}

// Whether a link may start right after this unit: a blank, or an opening
// bracket or quote that people put around addresses.
bool opens_word(char16_t c)
{
    return chat_link_blank(c) || c == u'(' || c == u'[' || c == u'{' || c == u'<' || c == u'"' || c == u'\'';
}

} // namespace

bool chat_link_blank(char16_t c)
{
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::vector<chat_link> chat_find_links(std::u16string_view text)
{
    std::vector<chat_link> out;
    size_t i = 0;
    while (i < text.size()) {
        if (i > 0 && !opens_word(text[i - 1])) {
            ++i;
            continue;
        }
        const prefix* hit = nullptr;
        for (const prefix& p : prefixes)
            if (starts_with_nocase(text.substr(i), p.text)) {
                hit = &p;
                break;
            }
        if (!hit) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !chat_link_blank(text[end]))
            ++end;
        std::string run;
        if (end - i > hit->text.size() && utf16_to_utf8(std::u16string(text.substr(i, end - i)), run))
            out.push_back({i, end, hit->opened_as + run});
        // A link runs to the next blank, so nothing inside it starts another.
        i = end;
    }
    return out;
}
