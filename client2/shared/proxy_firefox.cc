/*
 * Finds a proxy set by hand by reading two files in turn: the profile list yields a folder, and
 * the preferences in that folder yield host and port. ff_proxy_find does the file reads and hands
 * the texts to two parsers, which open no files themselves. Both parsers walk their text through
 * for_each_line, whose callback returns false to end the walk early. Nothing is kept between
 * calls, so each search reads the files afresh.
 */
#include "client2/shared/proxy_firefox.h"

#include "platform/file.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t max_file = 16u << 20;

// Lines as fgets gives them with a 256-byte buffer: at most 255 characters,
// a longer line continues as the next one; CR and LF at the end removed.
template <class F>
void for_each_line(const std::string& text, F&& fn)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        // The limit counts the newline too: a line of 300 characters plus its newline arrives as
        // 255 characters, then as the remaining 45.
        if (end - pos > 255)
            end = pos + 255;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!fn(line))
            return;
    }
}

bool starts_nocase(const std::string& s, const char* prefix)
{
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// The position just behind the first comma after the quoted preference
// name, or npos when the line does not hold that preference.
size_t value_pos(const std::string& line, const char* name)
{
    // The closing quote is part of the search, so network.proxy.http does not match a line that
    // holds network.proxy.http_port.
    std::string quoted = std::string("\"") + name + "\"";
    size_t at = line.find(quoted);
    if (at == std::string::npos)
        return std::string::npos;
    size_t comma = line.find(',', at + quoted.size());
    return comma == std::string::npos ? std::string::npos : comma + 1;
}

void read_number(const std::string& line, size_t pos, int& out)
{
    // atoi skips the blank after the comma and stops at the bracket, so " 1);" gives 1; a value
    // that is no number, such as true, gives 0.
    out = atoi(line.c_str() + pos);
}

void read_text(const std::string& line, size_t pos, std::string& out)
{
    // Unless both quotes are there, out keeps the value it had.
    size_t q1 = line.find('"', pos);
    if (q1 == std::string::npos)
        return;
    size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string::npos)
        return;
    out = line.substr(q1 + 1, q2 - q1 - 1);
}

bool file_text(const std::string& path, std::string& text)
{
    FILE* f = os_fopen(path, "r");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    text.clear();
    // Profile files are small; a runaway one is cut rather than held whole.
    while (text.size() < max_file && (n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return true;
}

} // namespace

std::string ff_folder()
{
    const char* home = getenv("HOME");
    if (!home || !*home)
        return {};
    return std::string(home) + "/.mozilla/firefox";
}

bool ff_profile_path(const std::string& profiles_ini, std::string& path, bool& relative)
{
    bool in_profile = false, rel = false, found = false;
    std::string p;
    for_each_line(profiles_ini, [&](const std::string& line) {
        if (!in_profile) {
            in_profile = starts_nocase(line, "[Profile");
            return true;
        }
        if (strcasecmp(line.c_str(), "IsRelative=1") == 0)
            rel = true;
        if (starts_nocase(line, "Path=")) {
            // Five is the length of "Path=". The scan stops here, so IsRelative=1 counts only when
            // it stands above this line.
            p = line.substr(5);
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    path = p;
    relative = rel;
    return true;
}

bool ff_prefs_proxy(const std::string& prefs_js, std::string& host, uint16_t& port)
{
    // Zero and empty stand for a preference not seen, and fail the tests below. A number given
    // twice keeps the later value.
    int type = 0, http_port = 0, ssl_port = 0;
    std::string http_host, ssl_host;
    for_each_line(prefs_js, [&](const std::string& line) {
        size_t pos;
        if ((pos = value_pos(line, "network.proxy.type")) != std::string::npos)
            read_number(line, pos, type);
        else if ((pos = value_pos(line, "network.proxy.http")) != std::string::npos)
            read_text(line, pos, http_host);
        else if ((pos = value_pos(line, "network.proxy.http_port")) != std::string::npos)
            read_number(line, pos, http_port);
        else if ((pos = value_pos(line, "network.proxy.ssl")) != std::string::npos)
            read_text(line, pos, ssl_host);
        else if ((pos = value_pos(line, "network.proxy.ssl_port")) != std::string::npos)
            read_number(line, pos, ssl_port);
        return true;
    });
    if (type != 1)
        return false;
    // The range is tested on the int before the cast, since 65537 would otherwise wrap to port 1.
    // An SSL host without a valid port falls through to the HTTP pair.
    if (!ssl_host.empty() && ssl_port >= 1 && ssl_port <= 65535) {
        host = ssl_host;
        port = static_cast<uint16_t>(ssl_port);
        return true;
    }
    if (!http_host.empty() && http_port >= 1 && http_port <= 65535) {
        host = http_host;
        port = static_cast<uint16_t>(http_port);
        return true;
    }
    return false;
}

bool ff_proxy_find(const std::string& folder, std::string& host, uint16_t& port)
{
    // ff_folder gives an empty name without HOME; going on would look for profiles.ini in the root
    // directory.
    if (folder.empty())
        return false;
    std::string ini, prefs, path;
    bool relative = false;
    if (!file_text(folder + "/profiles.ini", ini) || !ff_profile_path(ini, path, relative))
        return false;
    // The relative path "ab.default" leads to prefs.js in that folder below the Firefox folder; an
    // absolute path is used as it stands.
    std::string profile = relative ? folder + "/" + path : path;
    if (!file_text(profile + "/prefs.js", prefs))
        return false;
    return ff_prefs_proxy(prefs, host, port);
}
