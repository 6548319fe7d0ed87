#pragma once

// The server lists of the load-balancing modes: their two text forms, and
// the weighted pick of a server from a list.
//
// DNS (the TXT record of the list name): any prefix, "_", the list's tag,
// "__", then entries "host=weight" separated by ";".
// Web (the body of the web service's answer): "OK", any CR and LF, then one
// "weight host" per line, lines separated by runs of CR and LF.
// Weights are decimal; entries of weight 0 are left out.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using server_list = std::vector<std::pair<std::string, uint32_t>>;

// Parses a DNS list into `list`. False for a text without a tag, for the
// tag in `tag` (the same list is not taken twice in a row) and for a bad
// entry; otherwise `tag` takes the new tag. `step` tells how far the parse
// got (4 started, 5 after "_", 6 after "__", 7 looking for "=", 8 reading a
// weight, 9 after an entry); a bad entry sets `error` to the number of
// entries before it and leaves `list` empty.
bool dns_list_parse(const std::string& text, std::string& tag, server_list& list, uint8_t& step, uint32_t& error);

// Parses a web answer into `list`. `step` is 3 while the answer is checked,
// 4 while a weight and 5 while a host is read; a bad line sets it to the
// number of lines before it and leaves `list` empty.
bool web_list_parse(const std::string& body, server_list& list, uint8_t& step);

// The entry that a random number `r` picks, each with the chance of its
// weight among the list's total: the entry where (r * total) / 2^32 falls
// when the weights are laid end to end. The list must not be empty.
size_t server_list_pick(const server_list& list, uint32_t r);
