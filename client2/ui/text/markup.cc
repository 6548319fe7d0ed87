#include "client2/ui/text/markup.h"

#include "common/text_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The largest tab position a paragraph holds, in twips: a stop keeps its
// position in 24 bits.
constexpr int32_t max_tab_twips = 0xFFFFFF;

// UTF-16 units of a UTF-8 text: one per character, two for one outside the
// basic plane (a four-byte sequence).
uint32_t utf16_length(std::string_view s)
{
    uint32_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80)
            continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::string normalise_breaks(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else if (s.substr(i, 3) == "\xE2\x80\xA9") {
            // U+2029 ends a paragraph in the control as a line feed does.
            out += '\n';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

class markup_reader {
public:
    explicit markup_reader(markup_link_map* links) : links_(links) {}

    void text(std::string_view t)
    {
        if (t.empty())
            return;
        std::string s = normalise_breaks(t);
        // A paragraph end carries no character format in the control, so
        // a link whose text begins with line breaks starts after them:
        // its map entry moves there, where a click on it finds it.
        if (chars_.link && chars_.link_at == length_) {
            const size_t breaks = std::min(s.find_first_not_of('\n'), s.size());
            if (breaks) {
                markup_step step;
                step.text = s.substr(0, breaks);
                step.chars = chars_;
                step.chars.link = false;
                steps_.push_back(std::move(step));
                s.erase(0, breaks);
                length_ += uint32_t(breaks);
                move_link_start(length_);
                if (s.empty())
                    return;
            }
        }
        length_ += utf16_length(s);
        markup_step step;
        step.text = std::move(s);
        step.chars = chars_;
        steps_.push_back(std::move(step));
    }

    void tag(std::string_view t)
    {
        char kind = t[0];
        switch (kind) {
        case 'b':
            chars_.bold = true;
            break;
        case 'c':
            colour(t);
            break;
        case 'l':
            link(t.substr(1));
            break;
        case 'A':
            para_.space_after = 80;
            break;
        case 'B':
            para_.space_before = 80;
            break;
        case 't':
            tabs(t.substr(1));
            break;
        case '/':
            close();
            break;
        default:
            break;
        }
        if (kind != 't' && kind != '/')
            open_.push_back(kind);
        markup_step step;
        step.paragraph = true;
        step.para = para_;
        steps_.push_back(std::move(step));
    }

    std::vector<markup_step> take() { return std::move(steps_); }

private:
    void colour(std::string_view t)
    {
        chars_.auto_color = false;
        chars_.color = 0x0000FF;
        unsigned value;
        if (t.size() >= 3 && sscanf(std::string(t.substr(2)).c_str(), "%06x", &value) == 1)
            chars_.color = value;
    }

    void link(std::string_view rest)
    {
        chars_.link = true;
        chars_.link_at = length_;
        link_target_.clear();
        size_t start = rest.find_first_not_of(" \t\r\n\v\f");
        if (!links_ || start == std::string_view::npos)
            return;
        link_target_ = std::string(rest.substr(start));
        (*links_)[length_] = link_target_;
    }

    // The open link now starts at `at`; its entry goes with it (an entry
    // that another link made there is replaced, as a new tag would).
    void move_link_start(uint32_t at)
    {
        if (links_ && !link_target_.empty()) {
            auto it = links_->find(chars_.link_at);
            if (it != links_->end() && it->second == link_target_)
                links_->erase(it);
            (*links_)[at] = link_target_;
        }
        chars_.link_at = at;
    }

    // Tab stops in points, at most 32, read as "%d" reads them (blanks, a
    // sign, digits). A number that is no tab position in twips (negative,
    // or beyond the 24 bits a stop holds) ends the list as text does, so
    // that nothing overflows when points become twips.
    void tabs(std::string_view rest)
    {
        para_.tab_stops.clear();
        while (para_.tab_stops.size() < 32) {
            int32_t points;
            if (!read_number(rest, points) || points < 0 || points > max_tab_twips / 20)
                break;
            para_.tab_stops.push_back(points * 20);
        }
    }

    // One decimal number from the front of `s`, which moves past it; false
    // when there is none or it does not fit.
    static bool read_number(std::string_view& s, int32_t& out)
    {
        size_t p = s.find_first_not_of(" \t\r\n\v\f");
        if (p == std::string_view::npos)
            return false;
        bool negative = s[p] == '-';
        if (s[p] == '+' || s[p] == '-')
            ++p;
        int64_t value = 0;
        size_t digits = p;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
            value = value * 10 + (s[digits] - '0');
            if (value > INT32_MAX)
                return false;
            ++digits;
        }
        if (digits == p)
            return false;
        out = static_cast<int32_t>(negative ? -value : value);
        s.remove_prefix(digits);
        return true;
    }

    void close()
    {
        if (open_.empty()) {
            open_.push_back('/');
            return;
        }
        char top = open_.back();
        open_.pop_back();
        switch (top) {
        case 'A':
            para_.space_after = 0;
            break;
        case 'B':
            para_.space_before = 0;
            break;
        case 'b':
            chars_.bold = false;
            break;
        case 'c':
            chars_.auto_color = true;
            break;
        case 'l':
            chars_.link = false;
            break;
        default:
            break;
        }
    }

    markup_link_map* links_;
    std::string link_target_; // of the link opened last, empty without one
    markup_char_format chars_;
    markup_para_format para_;
    std::string open_;
    uint32_t length_ = 0;
    std::vector<markup_step> steps_;
};

} // namespace

std::string markup_valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + i;
        uint32_t cp;
        const size_t n = s[0] < 0x80 ? 1 : utf8_length(s, text.size() - i, cp);
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::vector<markup_step> markup_parse(std::string_view markup, markup_link_map* links)
{
    const std::string valid = markup_valid_utf8(markup);
    const std::string_view m = valid;
    markup_reader r(links);
    size_t p = 0;
    while (p < m.size()) {
        size_t o = m.find('[', p);
        if (o == std::string_view::npos) {
            r.text(m.substr(p));
            break;
        }
        if (p < o) {
            r.text(m.substr(p, o - p));
            p = o;
            continue;
        }
        size_t close = m.find(']', p);
        if (p + 1 == m.size() || close == std::string_view::npos) {
            r.text(m.substr(p));
            break;
        }
        if (close == p + 1) {
            r.text("[");
            p = close;
            continue;
        }
        std::string_view tag = m.substr(p + 1, close - p - 1);
        p = close + 1;
        if (tag[0] == 'x')
            r.text(tag);
        else
            r.tag(tag);
    }
    return r.take();
}

std::string markup_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '[')
            out += "\xEF\xBC\xBB"; // U+FF3B
        else if (c == ']')
            out += "\xEF\xBC\xBD"; // U+FF3D
        else
            out += c;
    }
    return out;
}

markup_extent markup_best_extent(int32_t work_width, const std::function<int32_t(int32_t)>& height_at)
{
    if (work_width <= 150)
        return {work_width, 0};
    int32_t w0 = (work_width + 100) / 2;
    int32_t h = height_at(w0);
    int32_t lo = 100, hi = w0;
    while (lo + 50 < hi) {
        int32_t mid = (lo + hi) / 2;
        if (height_at(mid) > h)
            lo = mid;
        else
            hi = mid;
    }
    return {hi, h};
}
