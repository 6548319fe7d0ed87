// The update check: when automatic checks run, the start of a check and
// what the engine does with the updater's reports. The rules it applies are
// in update/update_check.h; fetching the version information and the
// package, checking the package and installing it are the updater's. And
// what the engine does with the cloud-host check's result (the check itself
// is update/azure_check.h).

#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/update/update_check.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"

#include <utility>

namespace {

constexpr uint8_t upd_idle = 1;
constexpr uint8_t upd_success = 1;

// The core bits that tell the servers of a cloud host and of a marked
// installation.
constexpr uint32_t bit_cloud = 0x4000;
constexpr uint32_t bit_amn = 0x40000;

} // namespace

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
    // The interface that asked for an earlier check prompts at the end of the
    // check it asked for, not at every automatic one after it: a result box
    // nobody asked for would also hold that window's closes.
    if (automatic)
        st.update_requester = 0;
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

void engine::start_cloud_check()
{
    log_printf("avc: start\n");
    avc.start(this, cfg.amn, cfg.avc_url);
}

void engine::assume_cloud_check(bool is_cloud, bool amn_marker)
{
    avc.stop();
    avc.done = true;
    avc.is_cloud = is_cloud;
    avc.amn_marker = amn_marker;
}

void engine::on_avc_res(azure_check* check)
{
    log_printf("avc: on_avc_res, [%d], [%d]\n", check->done ? 1 : 0, check->is_cloud ? 1 : 0);
    if (!ses_.login().sync_was_sent()) {
        log_printf("avc: send later at sync\n");
        return;
    }
    if (st.state != STATE_online) {
        log_printf("avc: send later\n");
        avc_pending_ = true;
        return;
    }
    log_printf("avc: send 1\n");
    uint32_t bits = cfg.core_bits;
    if (check->done && check->is_cloud)
        cfg.core_bits |= bit_cloud;
    if (check->amn_marker)
        cfg.core_bits |= bit_amn;
    if (cfg.core_bits != bits)
        cfg.save();
    ses_.send_bits();
}
