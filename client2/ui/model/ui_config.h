#pragma once

// The user interface's settings object. It holds three things:
//   - the settings record shared with the engine (the shared_config base):
//     filled from the sync answer and ev_set_config, edited by Preferences
//     and sent back whole with set_config; never stored here;
//   - the interface's own keys (`table`), kept in "t2-ui.cfg" of the
//     configuration folder, saved safely (cfg_file.h) with a do-not-edit
//     header, with the read-only "t2-ui-override.cfg" read after it;
//   - the per-peer display settings (peer_cfg.h) in "t2-ui-peers.cfg": a
//     big-endian u32 count, then per entry the peer's client id and its
//     blob, each a varint length and its bytes; replaced whole on a save.
// The program's object is a win32_config; it is used on the GUI thread.
// After every load and save the interface's log sink takes Debug.Log,
// Debug.LogFile and Adv.LogRotate.

#include "client2/shared/cfg_table.h"
#include "client2/shared/shared_config.h"
#include "client2/ui/files/file_writer.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/model/ui_model.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The twelve colours of the chat windows (Windows colour values, red in the
// low byte); their defaults are the Windows part's.
struct chat_colors {
    uint32_t msg_back = 0;
    uint32_t msg_fore = 0;
    uint32_t log_back = 0;
    uint32_t log_self1 = 0;
    uint32_t log_self2 = 0;
    uint32_t log_peer1 = 0;
    uint32_t log_peer2 = 0;
    uint32_t log_system1 = 0;
    uint32_t log_system2 = 0;
    uint32_t log_network1 = 0;
    uint32_t log_network2 = 0;
    uint32_t log_history = 0;

    bool operator==(const chat_colors&) const = default;
};

class ui_config : public shared_config {
public:
    ui_config();
    ui_config(const ui_config&) = delete;
    ui_config& operator=(const ui_config&) = delete;
    virtual ~ui_config();

    // Reads the three files. False, without reading the other two, when
    // "t2-ui.cfg" or its backup exists but cannot be read; with neither
    // (a first start) the defaults stay and nothing is written. A damaged
    // per-peer blob loses its entry, a per-peer file cut short keeps the
    // entries before the damage; both are logged.
    virtual bool load();
    // Writes "t2-ui.cfg" (the interface's own keys only, never the shared
    // record with its passwords) and "t2-ui-peers.cfg" when loaded and
    // either forced or changed. False when a file could not be written
    // (logged): `changed` then stays set, so the next timed save tries again.
    // It waits for the saves behind first, so that it writes last.
    bool save(bool force);
    // The timed save: as save(false), but the files are written behind, by
    // the file writer (client2/ui/files/file_writer.h), and the GUI thread
    // does not wait for the disk. A failed write is logged there and sets
    // `changed` again at the next save.
    void save_behind();
    // Removes the per-peer settings of peers that the model does not hold
    // (once the first sync is complete); `changed` is not set.
    void drop_stale_peer_cfgs(const ui_peer_map& peers);

    std::string file_path(const char* name) const;
    // Whether save() replaces a file of that name in the folder (by a
    // temporary file beside it, which a kill may leave).
    static bool saves(const std::string& name);

    // The configuration folder, set by the program before the load.
    std::string folder;
    cfg_table table;
    std::array<uint32_t, 4> own_version{}; // the program's own version

    bool log_on = true;                 // Debug.Log
    std::string log_path;               // Debug.LogFile; set by load when empty
    uint32_t log_supress = 0;           // Debug.Supress (kept, not read)
    peer_cfg label_defaults;            // Peer.LabelType, Peer.LabelConn, Peer.LabelDisc
    uint32_t io_buff = 1;               // Ipc.IoBuff, MiB
    stats_windows stats_win;            // Tun.StatsRtt, Tun.StatsSpeed, Tun.StatsLost
    uint32_t log_rotate = 524288;       // Adv.LogRotate, bytes
    uint32_t peer_key_count = 64;       // Adv.PeerKeyCount
    uint32_t chat_log_count = 50;       // Adv.ChatLogCount
    bool hide_offlines = false;         // Gui.HideOfflines
    bool show_splash = true;            // Gui.ShowSplash
    bool confirm_evict = true;          // Gui.ConfirmEvict
    uint32_t dbl_click = 1;             // Gui.DblClick
    bool cust_act_show = false;         // Gui.CustActShow
    bool quick_im_show = false;         // Gui.QuickImShow
    bool presence = false;              // Sta.Presence
    bool status_peer = true;            // Sta.StatusPeer
    bool sta_auto_away = true;          // Sta.AutoAway
    uint32_t auto_away_sec = 300;       // Sta.AutoAwaySec
    std::string custom_status;          // Sta.CustomStatus
    uint32_t chat_blink = 1;            // Chat.Blink
    bool chat_typing = true;            // Chat.Typing
    bool chat_sound = true;             // Chat.Sound
    chat_colors colors;                 // Chat.Color*
    uint64_t notif_last_check = 0;      // Notif.LastCheckTime, seconds since 1970
    uint64_t notif_interval = 172800;   // Notif.CheckInterval, seconds
    uint64_t notif_random = 14400;      // Notif.CheckRandom, seconds
    uint32_t notif_last_msg_id = 0;     // Notif.LastMsgId
    uint32_t notif_priority = 1;        // Notif.Priority

    uint64_t next_check_time = 0;       // the notification check's, no key
    // The client name to give the engine at the first login, stored by the
    // main window before it; sent and emptied once the engine is in sync.
    std::string pending_nick;
    // The login password typed at the power button's set-password prompt,
    // sent with set_pass once the engine is online. In memory only, never
    // logged; wiped once sent, and at the latest with this object.
    std::string pending_pass;
    bool changed = false;
    bool loaded = false;

    std::map<std::string, std::unique_ptr<win32_peer_cfg>, std::less<>> peer_cfgs;

private:
    // What a save writes, as it stands now.
    std::vector<written_file> files_to_save();
    // Takes a failure of the writer's last batch as a change still to save.
    void take_failed_write();

    // Set by the writer's thread when a batch behind failed.
    write_failure behind_failed_ = std::make_shared<std::atomic<bool>>(false);
};

// The header comment of "t2-ui.cfg".
extern const char ui_config_header[];
