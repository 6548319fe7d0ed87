/*
 * Ties setting names to member variables through one table, fills them from the settings file and
 * then the override file, and reads the per-peer records from a file of their own. Saving turns
 * the current values into complete file texts and writes them at once or through the background
 * writer. The `changed` flag links the two ways: it is cleared when a save succeeds or is queued,
 * and set again once a queued save turns out to have failed. Until a load has succeeded, saving
 * does nothing.
 */
#include "client2/ui/model/ui_config.h"

#include "client2/shared/cfg_file.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_text.h"
#include "client2/ui/files/file_writer.h"
#include "client2/ui/files/ui_file_load.h"
#include "client2/ui/files/ui_log.h"
#include "common/log.h"
#include "platform/file.h"

#include <cerrno>
#include <cstring>

namespace {

const char cfg_file_name[] = "t2-ui.cfg";
const char override_file_name[] = "t2-ui-override.cfg";
const char peers_file_name[] = "t2-ui-peers.cfg";
const char log_file_name[] = "t2-ui.log";

} // namespace

const char ui_config_header[] = "#\n"
                                "#\tDO NOT MODIFY. Tarnell recreates this file from scratch every time\n"
                                "#\tit needs to modify it. Therefore any changes made to the file while\n"
                                "#\tTarnell is running will be lost. All custom settings must go into\n"
                                "#\tt2-ui-override.cfg file instead, which is a read-only file loaded\n"
                                "#\tby Tarnell on startup immediately after it loads tarnell.ini.\n"
                                "#\n\n\n";

ui_config::ui_config()
{
    core_status.clear();
    // Type 3 selects the two template texts; it stays in force unless a loaded file names another
    // type.
    label_defaults.label_type = 3;

    const uint32_t ns = CFGF_nosave;
    // An entry refers to the member itself: loading writes into it and formatting reads its value
    // of that moment. The members must therefore stay at their addresses as long as the table is
    // used.
    table["Debug.Log"] = cfg_bind_bool(log_on, ns);
    table["Debug.LogFile"] = cfg_bind_string(log_path, ns);
    table["Debug.Supress"] = cfg_bind_u32(log_supress, ns);
    table["Peer.LabelType"] = cfg_bind_u32(label_defaults.label_type);
    table["Peer.LabelConn"] = cfg_bind_string(label_defaults.label_conn);
    table["Peer.LabelDisc"] = cfg_bind_string(label_defaults.label_disc);
    table["Ipc.IoBuff"] = cfg_bind_u32(io_buff, ns);
    table["Tun.StatsRtt"] = cfg_bind_u32(stats_win.rtt, ns);
    table["Tun.StatsSpeed"] = cfg_bind_u32(stats_win.speed, ns);
    table["Tun.StatsLost"] = cfg_bind_u32(stats_win.lost, ns);
    table["Adv.LogRotate"] = cfg_bind_u32(log_rotate, ns);
    table["Adv.PeerKeyCount"] = cfg_bind_u32(peer_key_count, ns);
    table["Adv.ChatLogCount"] = cfg_bind_u32(chat_log_count, ns);
    table["Gui.HideOfflines"] = cfg_bind_bool(hide_offlines);
    table["Gui.ShowSplash"] = cfg_bind_bool(show_splash);
    table["Gui.ConfirmEvict"] = cfg_bind_bool(confirm_evict);
    table["Gui.DblClick"] = cfg_bind_u32(dbl_click);
    table["Gui.CustActShow"] = cfg_bind_bool(cust_act_show);
    table["Gui.QuickImShow"] = cfg_bind_bool(quick_im_show);
    table["Sta.Presence"] = cfg_bind_bool(presence);
    table["Sta.StatusPeer"] = cfg_bind_bool(status_peer);
    table["Sta.AutoAway"] = cfg_bind_bool(sta_auto_away);
    table["Sta.AutoAwaySec"] = cfg_bind_u32(auto_away_sec);
    table["Sta.CustomStatus"] = cfg_bind_string(custom_status);
    table["Chat.Blink"] = cfg_bind_u32(chat_blink);
    table["Chat.Typing"] = cfg_bind_bool(chat_typing);
    table["Chat.Sound"] = cfg_bind_bool(chat_sound);
    table["Chat.ColorMsgBack"] = cfg_bind_u32(colors.msg_back);
    table["Chat.ColorMsgFore"] = cfg_bind_u32(colors.msg_fore);
    table["Chat.ColorLogBack"] = cfg_bind_u32(colors.log_back);
    table["Chat.ColorLogSelf.1"] = cfg_bind_u32(colors.log_self1);
    table["Chat.ColorLogSelf.2"] = cfg_bind_u32(colors.log_self2);
    table["Chat.ColorLogPeer.1"] = cfg_bind_u32(colors.log_peer1);
    table["Chat.ColorLogPeer.2"] = cfg_bind_u32(colors.log_peer2);
    table["Chat.ColorLogSystem.1"] = cfg_bind_u32(colors.log_system1);
    table["Chat.ColorLogSystem.2"] = cfg_bind_u32(colors.log_system2);
    table["Chat.ColorLogNetwork.1"] = cfg_bind_u32(colors.log_network1);
    table["Chat.ColorLogNetwork.2"] = cfg_bind_u32(colors.log_network2);
    table["Chat.ColorLogHistory"] = cfg_bind_u32(colors.log_history);
    // The time of the last check has to outlive a restart, so it is saved, unlike the interval and
    // the random part below.
    table["Notif.LastCheckTime"] = cfg_bind_u64(notif_last_check, CFGF_hex);
    table["Notif.CheckInterval"] = cfg_bind_u64(notif_interval, ns);
    table["Notif.CheckRandom"] = cfg_bind_u64(notif_random, ns);
    table["Notif.LastMsgId"] = cfg_bind_u32(notif_last_msg_id);
    table["Notif.Priority"] = cfg_bind_u32(notif_priority);
}

// The wipe has to come before the string's own destructor, which releases the buffer without
// clearing it.
ui_config::~ui_config() { secret_wipe(pending_pass); }

std::string ui_config::file_path(const char* name) const
{
    // Without a folder the name stays relative to the working directory; joining anyway would give
    // "/t2-ui.cfg", in the root of the file system.
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

bool ui_config::load()
{
    log_printf("cfg: init()\n");
    const std::string path = file_path(cfg_file_name);
    // Failing here leaves before `loaded` is set, so a later save does not replace the file that
    // could not be read.
    if (!ui_key_file_load(path, table))
        return false;
    // A missing override file is the normal case, not worth a log line.
    const std::string override_path = file_path(override_file_name);
    // Loaded second into the same table, so its values win over those of the settings file. The
    // result is not looked at: a bad override does not stop the load.
    if (os_path_kind(override_path) != path_kind::missing)
        cfg_file_load(override_path, table);
    ui_record_file_load(
        file_path(peers_file_name), peer_cfgs,
        [](win32_peer_cfg& r, parser& b) {
            if (!peer_cfg_read(&r, b))
                return false;
            r.compile_labels();
            return true;
        },
        "peer_cfg", "peer config");
    // Tested after both key files, as either may name a log file; the default path applies when
    // neither does.
    if (log_path.empty())
        log_path = file_path(log_file_name);
    loaded = true;
    // Waits for the override file too, since that may replace the default templates.
    label_defaults.compile_labels();
    ui_log_configure(log_on, log_path, log_rotate);
    return true;
}

// Expects a bare name without its folder. "t2-ui.cfg.bak" gives true, "t2-ui-override.cfg" gives
// false, as the saves here never write that one.
bool ui_config::saves(const std::string& name)
{
    // cfg_save keeps a backup beside the settings file.
    return name == cfg_file_name || name == std::string(cfg_file_name) + ".bak" || name == peers_file_name;
}

std::vector<written_file> ui_config::files_to_save()
{
    std::string keys;
    cfg_format_text(keys, table);
    // The texts are complete copies, so settings changed after this call do not alter a save that
    // is still queued.
    std::vector<written_file> files(2);
    files[0].path = file_path(cfg_file_name);
    files[0].text = ui_config_header + keys;
    files[0].with_backup = true;

    bytes out;
    // The count leads, followed by an id and a record for each peer; without peers the file holds
    // just a zero count.
    msg_put_u32(out, uint32_t(peer_cfgs.size()));
    bytes blob;
    for (const auto& [id, r] : peer_cfgs) {
        msg_put_string(out, id);
        // One buffer serves all the records; without emptying it, bytes of the previous peer could
        // end up in this one's record.
        blob.clear();
        peer_cfg_write(r.get(), blob);
        msg_put_string(out, blob);
    }
    // Replaced whole: writing in place would lose every entry to a crash or
    // a full disk half-way.
    files[1].path = file_path(peers_file_name);
    files[1].text = std::move(out);
    return files;
}

void ui_config::take_failed_write()
{
    // A queued save cleared `changed` in advance, so its failure has to set the flag again or the
    // settings would stay unsaved.
    if (file_writer_failed(behind_failed_, "cfg: the settings were not saved; saving them again\n"))
        changed = true;
}

bool ui_config::save(bool force)
{
    // Having nothing loaded is no failure, and even a forced save stops here.
    if (!loaded)
        return true;
    // Queued saves finish first: an older text must not land on top of the newer one, and their
    // outcome must be known before the next line asks for it.
    file_writer_drain();
    take_failed_write();
    if (!force && !changed)
        return true;
    // Both files are tried even when one failed; each failure is logged.
    const bool ok = file_writer_write(files_to_save());
    ui_log_configure(log_on, log_path, log_rotate);
    // `changed` keeps its value, so pending edits are tried again at the next save.
    if (!ok)
        return false;
    log_printf("cfg: saved()\n");
    changed = false;
    return true;
}

void ui_config::save_behind()
{
    if (!loaded)
        return;
    // Does not wait for the writer, so a failure of a save still under way is noticed by a later
    // call.
    take_failed_write();
    if (!changed)
        return;
    // Cleared before the texts are handed over: an edit made while they are being written sets the
    // flag again and gets a save of its own.
    changed = false;
    ui_log_configure(log_on, log_path, log_rotate);
    file_writer_queue_save(this, files_to_save(), behind_failed_, "cfg: saved()\n");
}

void ui_config::drop_stale_peer_cfgs(const ui_peer_map& peers)
{
    for (auto it = peer_cfgs.begin(); it != peer_cfgs.end();) {
        auto p = peers.find(it->first);
        // An entry whose pointer is null counts as no peer, so its settings are dropped too.
        if (p != peers.end() && p->second) {
            ++it;
            continue;
        }
        log_printf("dbg: del stale peer_cfg [%s]\n", it->first.c_str());
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns;
        // that is why its header has no increment.
        it = peer_cfgs.erase(it);
    }
}
