#pragma once

// The small tag mark-up of the windows' rich texts, read into the steps that
// fill a rich text control, and the measuring rule by which a message finds
// its width. Plain functions, safe on any thread; the control that applies
// the steps is CxRichEditCtrl.
//
// Tags are in square brackets: [b] bold, [c:RRGGBB-as-COLORREF] colour,
// [l target] link, [A] space after the paragraph, [B] space before it,
// [t n n ...] tab stops in points (at most 32; the list ends at the first
// word that is not a number of 0 to 838860 points, the positions a stop's 24
// bits of twips can hold); [/...] closes the most recent open tag,
// whatever it names. Any other letter is an unknown tag with no effect, and
// a tag beginning with "x" shows as text. A "[" with no "]" after it, and an
// empty tag "[]", show as written.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Character formats as a text step carries them.
struct markup_char_format {
    bool bold = false;
    bool link = false;
    // With `link`: the position where the link's text starts (its key in
    // the link map), so that two links side by side stay two links.
    uint32_t link_at = 0;
    bool auto_color = true;
    uint32_t color = 0; // COLORREF, used when auto_color is off
    friend bool operator==(const markup_char_format&, const markup_char_format&) = default;
};

// Paragraph format, in twips (1/1440 inch).
struct markup_para_format {
    int32_t space_before = 0;
    int32_t space_after = 0;
    std::vector<int32_t> tab_stops;
    friend bool operator==(const markup_para_format&, const markup_para_format&) = default;
};

// One step: insert `text` (UTF-8; a line break is "\n") with `chars`, or,
// for a paragraph step, give the paragraph that holds the caret `para`.
struct markup_step {
    bool paragraph = false;
    std::string text;
    markup_char_format chars;
    markup_para_format para;
};

// Link targets by the position of the link's first character, counted in
// UTF-16 units of the control's text with a paragraph end as one. The text
// is decoded once (markup_valid_utf8) before anything is counted, so the
// control, which is given only the decoded text, counts the same positions.
using markup_link_map = std::map<uint32_t, std::string>;

// The text as valid UTF-8: each byte that does not begin a well-formed
// sequence (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a code point beyond U+10FFFF) becomes one U+FFFD.
std::string markup_valid_utf8(std::string_view text);

// Cuts the mark-up, made valid UTF-8 first, into steps. With `links`, each link tag that names a
// target records it at the position where its text starts (an entry there is
// replaced). Line ends "\r\n" and "\r" become "\n".
std::vector<markup_step> markup_parse(std::string_view markup, markup_link_map* links);

// An outside text (a nickname, a server's text) made safe to put into
// mark-up: it shows as it is written and opens no tag. The grammar has no
// escape, so the brackets become their full-width forms.
std::string markup_escape(std::string_view text);

// The narrowest width, in twips, at which a text keeps the height it has at
// about half the work area's width `work_width` (bisection to 50 twips), and
// that height. `height_at` lays the text out at a width and gives its height,
// both in twips. A work area of 150 twips or less gives its width and 0.
struct markup_extent {
    int32_t width = 0;
    int32_t height = 0;
};
markup_extent markup_best_extent(int32_t work_width, const std::function<int32_t(int32_t)>& height_at);
