#pragma once

// The links of chat text. The chat boxes mark web and mail addresses in
// what they show, the peers' lines included, so only schemes that the
// desktop's opener may be handed become links: a run that starts with
// "http://", "https://" or "mailto:" (in any case) and goes on to the next
// blank, and a run that starts with "www.", opened as "http://" and the
// run. Any other scheme (file:, smb:, javascript:, ...) stays text. A
// prefix counts at the start of a word or right after an opening bracket
// or quote, never inside a word ("xhttp://"), and needs at least one more
// character. Plain functions, safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct chat_link {
    size_t begin = 0;     // UTF-16 positions in the text, end exclusive
    size_t end = 0;
    std::string target;   // what the link opens, UTF-8

    friend bool operator==(const chat_link&, const chat_link&) = default;
};

// The links of the text in order, none overlapping.
std::vector<chat_link> chat_find_links(std::u16string_view text);

// Whether the UTF-16 unit ends a link: white space and line breaks.
bool chat_link_blank(char16_t c);
