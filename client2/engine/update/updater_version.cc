/*
 * Parses the version answer by walking one position through its lines, field by field in a fixed
 * order, and writes the caller's status once both required fields were found.
 */
#include "client2/engine/update/updater_version.h"

#include "common/log.h"

#include <cstdio>
#include <ctime>

namespace {

// Reads the field `key` at `pos`: the key must start right there and a LF
// must end its value; `pos` then moves past that LF.
bool field(const std::string& text, size_t& pos, const char* key, std::string& value)
{
    std::string k = key;
    // At the end of the text `pos` equals its size, which compare() allows; the key then does not
    // match.
    if (text.compare(pos, k.size(), k) != 0)
        return false;
    size_t at = pos + k.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        at++;
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos)
        return false;
    value = text.substr(at, lf - at);
    pos = lf + 1;
    return true;
}

} // namespace

uint32_t local_standard_time(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // Read as standard time even in summer. The first hours of 1970 in zones east of Greenwich
    // fall below 0 and give 0.
    tm.tm_isdst = 0;
    time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1) || t < 0 || t > static_cast<time_t>(UINT32_MAX))
        return 0;
    return static_cast<uint32_t>(t);
}

bool version_info_parse(std::string text, updater_status& out)
{
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.erase(at, 1);

    size_t pos = 0;
    std::string version, changes, package, details;
    if (!field(text, pos, "version:", version)) {
        log_printf("upd: invalid version info, v\n");
        return false;
    }
    // A failed field() leaves `pos` where it was, so without "changes:" the package is looked for
    // at the same place.
    field(text, pos, "changes:", changes);
    if (!field(text, pos, "package:", package)) {
        log_printf("upd: invalid version info, p\n");
        return false;
    }
    out.version = version;
    out.changes = changes;
    out.package = package;
    out.n1 = 0;
    out.n2 = 0;
    if (field(text, pos, "details:", details)) {
        int number, hour, minute, day, month, year;
        // The day comes before the month: 5/3 is the fifth of March. Day 31 passes in all months,
        // and mktime() turns 31 April into 1 May.
        if (std::sscanf(details.c_str(), "%d, %d:%d, %d/%d/%d", &number, &hour, &minute, &day, &month, &year) == 6
            && number >= 1 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && day >= 1 && day <= 31
            && month >= 1 && month <= 12 && year >= 1970 && year <= 2100) {
            out.n1 = local_standard_time(year, month, day, hour, minute);
            out.n2 = static_cast<uint32_t>(number);
        }
    }
    log_printf("upd: version [%s]\n", version.c_str());
    log_printf("upd: changes [%s]\n", changes.c_str());
    log_printf("upd: package [%s]\n", package.c_str());
    log_printf("upd: details [%s]\n", details.c_str());
    return true;
}
