// The update check: when automatic checks run, the version-check URL, the
// start of a check and what the engine does with the updater's reports.
// Fetching the version information and the package, checking the package
// and installing it are the updater's.

#include "client2/engine/update_check.h"

#include "client2/engine/engine.h"
#include "client2/engine/engine_config.h"
#include "client2/engine/engine_state.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace {

// Below this the schedule is a settings fault, and these replace it.
constexpr uint64_t min_offset = 3600;
constexpr uint64_t default_interval = 86400;
constexpr uint64_t default_random = 600;

constexpr uint8_t upd_idle = 1;
constexpr uint8_t upd_success = 1;

uint64_t offset_of(uint32_t draw, uint64_t interval, uint64_t random)
{
    // ⌊draw / (2^32 - 1) × random⌋ without floating point; the product of
    // a u32 and a u64 fits 128 bits.
    unsigned __int128 share = static_cast<unsigned __int128>(draw) * random / 0xffffffffu;
    return interval + static_cast<uint64_t>(share);
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

} // namespace

uint64_t update_check_offset(uint32_t draw, uint64_t& interval, uint64_t& random)
{
    uint64_t offset = offset_of(draw, interval, random);
    if (offset < min_offset) {
        ASSERT(offset >= min_offset);
        interval = default_interval;
        random = default_random;
        offset = offset_of(draw, interval, random);
    }
    return offset;
}

void replace_every(std::string& text, const std::string& token, const std::string& value)
{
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
    size_t rest = text.size() - n - 1;
    if (rest < 2 || rest > 8)
        return false;
    for (size_t i = n + 1; i < text.size(); i++)
        if (!is_alnum(text[i]))
            return false;
    return true;
}

void language_take(std::string& current, const std::string& wanted)
{
    if (wanted == current)
        return;
    if (!language_code_ok(wanted)) {
        log_printf("cfg: language is not a language code, kept [%s]\n", current.c_str());
        return;
    }
    current = wanted;
}

void engine::schedule_update_check()
{
    uint32_t draw = 0;
    random_bytes(&draw, sizeof draw);
    uint64_t offset = update_check_offset(draw, cfg.force_upd_interval, cfg.force_upd_random);
    cfg.next_update_check = cfg.last_upd_time + offset;
}

bool engine::check_update(bool automatic, bool weekly)
{
    cfg.last_upd_time = static_cast<uint64_t>(loop().now_sec());
    schedule_update_check();
    cfg.save();

    update_url_values v;
    v.platform = cfg.platform;
    uint32_t have[4] = {cfg.version[0], cfg.version[1], cfg.version[2], cfg.version[3]};
    v.version = version4_text(have);
    v.language = cfg.language;
    v.automatic = weekly ? "weekly" : automatic ? "yes" : "no";
    v.os_major = cfg.os_major;
    v.os_minor = cfg.os_minor;
    v.os_build = cfg.os_build;
    v.os_platform = cfg.os_platform;
    std::string url = update_url_build(cfg.update_url, v);

    if (!upd) {
        log_printf("upd: no updater, version check not started\n");
        return false;
    }
    if (upd->status().state != upd_idle)
        return false;
    log_printf("upd: fetching version info, [%s] ..\n", url.c_str());
    if (!upd->fetch_version(url))
        return false;
    st.update_auto = automatic;
    ipc_.ipc_set_state();
    return true;
}

bool engine::fetch_update_package()
{
    return upd && upd->fetch_package(st.update_package);
}

std::unique_ptr<updater> engine::set_updater(std::unique_ptr<updater> u)
{
    std::swap(upd, u);
    return u;
}

void engine::on_updater_status(updater* u, const updater_status& status)
{
    st.update_state = status.state;
    st.update_result = status.result;
    st.update_version = status.version;
    st.update_changes = status.changes;
    st.update_package = status.package;
    st.update_n1 = status.n1;
    st.update_n2 = status.n2;
    ipc_.ipc_set_state();

    if (!st.update_auto || status.state != upd_idle || status.result != upd_success)
        return;
    uint32_t avail[4];
    if (!version4_parse(status.version, avail)) {
        log_printf("upd: invalid version string\n");
        return;
    }
    uint32_t have[4] = {cfg.version[0], cfg.version[1], cfg.version[2], cfg.version[3]};
    std::string have_text = version4_text(have);
    std::string avail_text = version4_text(avail);
    if (!version_newer(avail, have)) {
        log_printf("upd: not updating, have [%s], avail [%s]\n", have_text.c_str(), avail_text.c_str());
        return;
    }
    log_printf("upd: initiating an update, have [%s], avail [%s]\n", have_text.c_str(), avail_text.c_str());
    if (u)
        u->fetch_package(status.package);
}
