// The rules of the update check that need no engine: the schedule, the
// version-check URL, the comparison of versions and the language code.

#include "client2/engine/update/update_check.h"

#include "common/log.h"
#include "common/text_forms.h"

#include <cctype>
#include <cstdio>
namespace {

// Below this the schedule is a settings fault, and these replace it.
constexpr uint64_t min_offset = 3600;
constexpr uint64_t default_interval = 86400;
constexpr uint64_t default_random = 600;

// Draw 0 gives exactly `interval`, the largest draw `interval` + `random`. With 86400 and 600,
// draw 0x80000000 adds 300 and gives 86700.
uint64_t offset_of(uint32_t draw, uint64_t interval, uint64_t random)
{
    // ⌊draw / (2^32 - 1) × random⌋ without floating point; the product of
    // a u32 and a u64 fits 128 bits.
    unsigned __int128 share = static_cast<unsigned __int128>(draw) * random / 0xffffffffu;
    // The share never exceeds `random`, so the cast loses nothing.
    return interval + static_cast<uint64_t>(share);
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

} // namespace

// The settings are references, so the caller sees them change: 0 and 600 can reach at most 600,
// and both are overwritten.
uint64_t update_check_offset(uint32_t draw, uint64_t& interval, uint64_t& random)
{
    uint64_t offset = offset_of(draw, interval, random);
    if (offset < min_offset) {
        ASSERT(offset >= min_offset);
        interval = default_interval;
        random = default_random;
        // The same draw is used again; the defaults give 86400 to 87000, so one correction is
        // enough.
        offset = offset_of(draw, interval, random);
    }
    return offset;
}

void replace_every(std::string& text, const std::string& token, const std::string& value)
{
    // An empty token matches at every position, so the loop below would never end.
    if (token.empty())
        return;
    size_t at = 0;
    while ((at = text.find(token, at)) != std::string::npos) {
        text.replace(at, token.size(), value);
        at += value.size();
    }
}

std::string update_url_build(const std::string& tmpl, const update_url_values& v)
{
    std::string url = tmpl;
    // No placeholder is a prefix of another, so replacing $os leaves $majorosver whole. Each later
    // call also scans the values already inserted.
    replace_every(url, "$os", v.platform);
    replace_every(url, "$ver", v.version);
    replace_every(url, "$lang", v.language);
    replace_every(url, "$auto", v.automatic);
    replace_every(url, "$majorosver", v.os_major);
    replace_every(url, "$minorosver", v.os_minor);
    replace_every(url, "$buildosver", v.os_build);
    replace_every(url, "$platformosver", v.os_platform);
    return url;
}

std::string version4_text(const uint32_t v[4])
{
    // Four ten-digit parts, three dots and the terminator need 44 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return text;
}

bool version_newer(const uint32_t avail[4], const uint32_t have[4])
{
    for (int i = 0; i < 4; i++)
        if (avail[i] != have[i])
            return avail[i] > have[i];
    return false;
}

bool language_code_ok(const std::string& text)
{
    size_t n = 0;
    while (n < text.size() && is_alpha(text[n]))
        n++;
    if (n < 2 || n > 3)
        return false;
    if (n == text.size())
        return true;
    if (text[n] != '-' && text[n] != '_')
        return false;
    // A separator stands at n, so this cannot wrap; "en-" gives 0 and is refused.
    size_t rest = text.size() - n - 1;
    if (rest < 2 || rest > 8)
        return false;
    // A second separator fails here: "zh-Hant-TW" passes the length test with 7.
    for (size_t i = n + 1; i < text.size(); i++)
        if (!is_alnum(text[i]))
            return false;
    return true;
}

void language_take(std::string& current, const std::string& wanted)
{
    // An unchanged value returns before the check, so it is never logged as refused.
    if (wanted == current)
        return;
    if (!language_code_ok(wanted)) {
        log_printf("cfg: language is not a language code, kept [%s]\n", current.c_str());
        return;
    }
    current = wanted;
}
