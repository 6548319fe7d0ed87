/*
 * Turns scenario text into rules and picks the rule that answers a message. load cuts the text
 * into lines and parse_rule reads one line word by word. take then searches the rules in order and
 * counts down uses inside the stored rule, so a script changes as it is used. The static functions
 * build ready scripts through the same add.
 */
#include "testserver/ts_script.h"

#include "common/text_forms.h"

#include <sstream>

namespace {

// Two digits make a byte: "18" gives 1 * 16 + 8 = 24. After a bad digit, out holds the pairs
// before it.
bool hex_bytes_of(const std::string& hex, bytes& out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; j++) {
            int d = hex_value(hex[j]);
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<char>(v));
    }
    return true;
}

bool number_of(const std::string& text, int max, int& out)
{
    // Six digits at most keep v at or below 999999, so the sum cannot overflow before it is
    // compared with max.
    if (text.empty() || text.size() > 6)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return false;
    out = v;
    return true;
}

bool parse_rule(const std::string& line, ts_rule& r)
{
    std::istringstream in(line);
    std::string word;
    int type = 0;
    if (!(in >> word) || word != "on" || !(in >> word) || !number_of(word, 255, type))
        return false;
    r.type = static_cast<uint8_t>(type);
    while (in >> word) {
        std::string arg;
        if (word == "match" || word == "reply") {
            bytes b;
            if (!(in >> arg) || !hex_bytes_of(arg, b) || (word == "reply" && b.empty()))
                return false;
            // A second match replaces the first, while replies add up in order.
            if (word == "match")
                r.match = b;
            else
                r.replies.push_back(b);
        } else if (word == "redirect") {
            r.redirect = true;
        } else if (word == "close") {
            r.close = true;
        } else if (word == "once") {
            r.times = 1;
        } else if (word == "times") {
            if (!(in >> arg) || !number_of(arg, 1000000, r.times))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

const ts_rule* ts_script::take(uint8_t type, const bytes& fields)
{
    for (ts_rule& r : rules) {
        // An empty match fits any fields; fields shorter than match never fit.
        if (r.type != type || r.times == 0 || fields.compare(0, r.match.size(), r.match) != 0)
            continue;
        if (r.times > 0)
            r.times--;
        // Points into rules, so adding a rule may invalidate it.
        return &r;
    }
    return nullptr;
}

bool ts_script::load(const std::string& text, std::string& error)
{
    // Collected apart, so a bad line leaves rules untouched.
    std::vector<ts_rule> added;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        size_t hash = line.find('#');
        // Cut before the blank test, so a line with only a comment is skipped but still counted in
        // n.
        if (hash != std::string::npos)
            line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        ts_rule r;
        if (!parse_rule(line, r)) {
            error = "line " + std::to_string(n) + ": " + line;
            return false;
        }
        added.push_back(r);
    }
    rules.insert(rules.end(), added.begin(), added.end());
    return true;
}

ts_rule ts_reply(uint8_t type, const bytes& reply)
{
    ts_rule r;
    r.type = type;
    r.replies.push_back(reply);
    return r;
}

ts_script ts_script::login()
{
    ts_script s;
    s.login_replies = true;
    return s;
}

ts_script ts_script::requests()
{
    ts_script s = login();
    // The explicit lengths keep zero bytes, as in the reply to 74.
    s.add(ts_reply(6, bytes("\x06\x01", 2)));
    s.add(ts_reply(7, bytes("\x07\x01", 2)));
    s.add(ts_reply(9, bytes("\x09\x01", 2)));
    s.add(ts_reply(10, bytes("\x0a\x01\x01", 3)));
    s.add(ts_reply(58, bytes("\x3a\x01", 2)));
    s.add(ts_reply(60, bytes("\x3c\x01", 2)));
    // The network id of the reply is only logged; an empty one will do.
    s.add(ts_reply(74, bytes("\x4a\x00\x01", 3)));
    return s;
}
