/*
 * Parses two text forms of a weighted server list and picks an entry in proportion to its weight.
 * Both parsers empty the list first and share read_weight; on a bad entry they empty it again, so
 * a caller never gets half a list. Entries of weight zero are checked and counted but left out.
 * `step` tells the caller how far parsing came.
 */
#include "client2/engine/session/server_list.h"

namespace {

// A decimal number of at least one digit that fits 32 bits, at `pos`;
// `pos` moves past it.
bool read_weight(const std::string& s, size_t& pos, uint32_t& value)
{
    // Works on copies, so a failure leaves `pos` and `value` as they were. Checking after each
    // digit keeps the 64-bit sum from overflowing: 4294967295 passes, 4294967296 fails.
    size_t p = pos;
    uint64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        v = v * 10 + uint64_t(s[p] - '0');
        if (v > UINT32_MAX)
            return false;
        p++;
    }
    if (p == pos)
        return false;
    value = static_cast<uint32_t>(v);
    pos = p;
    return true;
}

bool is_crlf(char c) { return c == '\r' || c == '\n'; }

// A bad entry: what was read so far is not used.
bool fail(server_list& list)
{
    list.clear();
    return false;
}

} // namespace

// For "x_abc__h1=5;h2=0" the tag is "abc" and the list holds only h1 with 5. A tag equal to the
// caller's returns false with step 6.
bool dns_list_parse(const std::string& text, std::string& tag, server_list& list, uint8_t& step, uint32_t& error)
{
    list.clear();
    step = 4;
    size_t under = text.find('_');
    if (under == std::string::npos)
        return false;
    step = 5;
    size_t end = text.find("__", under + 1);
    if (end == std::string::npos)
        return false;
    step = 6;
    std::string t = text.substr(under + 1, end - under - 1);
    if (t.empty() || t == tag)
        return false;
    // Set before the entries are read, so the new tag stays even if one of them is bad.
    tag = t;

    size_t pos = end + 2;
    uint32_t done = 0;
    auto bad_entry = [&] {
        // The zero-based index of the bad entry, counting those of weight zero.
        error = done;
        return fail(list);
    };
    while (pos < text.size()) {
        step = 7;
        size_t eq = text.find('=', pos);
        if (eq == std::string::npos || eq == pos)
            return bad_entry();
        step = 8;
        size_t p = eq + 1;
        uint32_t weight = 0;
        if (!read_weight(text, p, weight))
            return bad_entry();
        if (p < text.size() && text[p] != ';')
            return bad_entry();
        if (weight)
            list.emplace_back(text.substr(pos, eq - pos), weight);
        done++;
        step = 9;
        // At the end of the text this lands one past its size, which ends the loop; a trailing ';'
        // is accepted too.
        pos = p + 1;
    }
    return true;
}

bool web_list_parse(const std::string& body, server_list& list, uint8_t& step)
{
    list.clear();
    step = 3;
    if (body.compare(0, 2, "OK") != 0)
        return false;
    size_t p = 2;
    while (p < body.size() && is_crlf(body[p]))
        p++;
    uint8_t lines = 0;
    while (p < body.size()) {
        step = 4;
        uint32_t weight = 0;
        bool ok = read_weight(body, p, weight);
        if (ok) {
            step = 5;
            while (p < body.size() && (body[p] == ' ' || body[p] == '\t'))
                p++;
        }
        size_t host = p;
        while (ok && p < body.size() && !is_crlf(body[p]))
            p++;
        if (!ok || p == host) {
            // For a bad line `step` becomes the count of lines read before it.
            step = lines;
            return fail(list);
        }
        if (weight)
            list.emplace_back(body.substr(host, p - host), weight);
        while (p < body.size() && is_crlf(body[p]))
            p++;
        lines++;
    }
    return true;
}

// Scales r to 0..total-1, then walks the weights. With weights 1 and 3 and r = 0x80000000, pick is
// 2; less 1 it is 1, below 3, so index 1. A total of zero returns list.size(), meaning no entry.
size_t server_list_pick(const server_list& list, uint32_t r)
{
    uint64_t total = 0;
    for (const auto& e : list)
        total += e.second;
    // 32 bits of r times a total of up to 64 bits.
    unsigned __int128 pick = (static_cast<unsigned __int128>(r) * total) >> 32;
    for (size_t i = 0; i < list.size(); i++) {
        if (pick < list[i].second)
            return i;
        pick -= list[i].second;
    }
    return list.size();
}
