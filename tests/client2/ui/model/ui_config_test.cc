// The UI settings: the three files of the configuration folder, what a
// save writes and leaves out, the per-peer label file and its blobs.

#include "client2/ui/model/ui_config.h"
#include "client2/ui/settings/win32_config.h"

#include "client2/ui/model/ui.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bytes blob(uint8_t version, uint32_t type, const std::string& conn, const std::string& disc)
{
    bytes b;
    msg_put_u8(b, version);
    msg_put_u32(b, type);
    msg_put_string(b, conn);
    msg_put_string(b, disc);
    return b;
}

bytes peers_file(uint32_t count, const std::vector<std::pair<std::string, bytes>>& entries)
{
    bytes out;
    msg_put_u32(out, count);
    for (const auto& [id, b] : entries) {
        msg_put_string(out, id);
        msg_put_string(out, b);
    }
    return out;
}

bool has_key_line(const std::string& text, const std::string& key)
{
    return text.find("\n" + key + " ") != std::string::npos || text.rfind(key + " ", 0) == 0;
}

} // namespace

TEST(ui_config, defaults)
{
    win32_config c;
    EXPECT_EQ(c.label_defaults.label_type, 3u);
    EXPECT_EQ(c.label_defaults.label_conn, "$NICK - $VIP");
    EXPECT_EQ(c.label_defaults.label_disc, "$NICK");
    EXPECT_EQ(c.stats_win.rtt, 30u);
    EXPECT_EQ(c.stats_win.speed, 10u);
    EXPECT_EQ(c.stats_win.lost, 60u);
    EXPECT_EQ(c.colors.log_self2, 0xF03B09u);
    EXPECT_EQ(c.colors.log_history, 0x378793u);
    EXPECT_EQ(c.ipc_pipe, u"\\\\.\\pipe\\Tarnell2.Rpc");
    EXPECT_EQ(c.pipe_timeout, 5u);
    EXPECT_EQ(c.platform, "linux64");
    EXPECT_EQ(c.own_version, (std::array<uint32_t, 4>{2, 3, 1, 0}));
    EXPECT_TRUE(c.core_status.empty());
    // 44 keys of the interface and nine of the Windows part.
    EXPECT_EQ(c.table.size(), 53u);
}

// A first start reads defaults and writes nothing until a save.
TEST(ui_config, first_start)
{
    temp_dir dir;
    win32_config c;
    c.folder = dir.path();
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.log_path, dir.file("t2-ui.log"));
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.cfg")));
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui-peers.cfg")));
    ASSERT_TRUE(c.save(false));   // nothing changed: nothing written
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.cfg")));
    log_capture logs;
    ASSERT_TRUE(c.save(true));
    EXPECT_TRUE(logs.contains("cfg: saved()\n"));
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui.cfg")).rfind(ui_config_header, 0), 0u);
    EXPECT_EQ(to_hex(temp_dir::read(dir.file("t2-ui-peers.cfg"))), "00 00 00 00");
}

// The override wins and is saved into t2-ui.cfg; not-saved keys never are.
TEST(ui_config, override_and_save)
{
    temp_dir dir;
    temp_dir::write(dir.file("t2-ui.cfg"), "Gui.ShowSplash 1\nGui.DblClick 2\n");
    temp_dir::write(dir.file("t2-ui-override.cfg"),
                    "Sys.IpcPipe /run/other.sock\nGui.ShowSplash 0\nTun.StatsRtt 5\nSys.AppLock Other.Lock\n");
    win32_config c;
    c.folder = dir.path();
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.ipc_pipe, u"/run/other.sock");
    EXPECT_EQ(c.app_lock, u"Other.Lock");
    EXPECT_FALSE(c.show_splash);
    EXPECT_EQ(c.dbl_click, 2u);
    EXPECT_EQ(c.stats_win.rtt, 5u);

    c.cust_act_cmd = u"ping -c 1 \"$NICK\"";
    c.login_pass = "secret-login";
    c.pxy_pass = "secret-proxy";
    ASSERT_TRUE(c.save(true));
    std::string text = temp_dir::read(dir.file("t2-ui.cfg"));
    EXPECT_TRUE(text.find("\nGui.ShowSplash       0\n") != std::string::npos) << text;
    EXPECT_TRUE(has_key_line(text, "Gui.CustActCmd")) << text;
    EXPECT_TRUE(has_key_line(text, "Notif.LastCheckTime"));
    for (const char* key : {"Sys.AppLock", "Sys.AppRefresh", "Sys.IpcPipe", "Debug.Log", "Debug.LogFile",
                            "Ipc.IoBuff", "Tun.StatsRtt", "Adv.LogRotate", "Notif.CheckInterval"})
        EXPECT_FALSE(has_key_line(text, key)) << key;
    EXPECT_EQ(text.find("secret"), std::string::npos);

    // What was saved loads back.
    win32_config again;
    again.folder = dir.path();
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.cust_act_cmd, u"ping -c 1 \"$NICK\"");
    EXPECT_FALSE(again.show_splash);
}

// The time of the last notification check, a hexadecimal setting, given
// first as a decimal number too long for hexadecimal and then as "10" (in
// the same file, or in the override), was read as 10, saved as "10" and read
// back as 16. Each line reads as it would alone, and a save reads back.
TEST(ui_config, a_number_reads_as_alone_and_reads_back_after_a_save)
{
    struct row {
        const char* main;
        const char* override; // nullptr: no override file
        uint64_t want;
    } rows[] = {
        {"Notif.LastCheckTime 18446744073709551615\nNotif.LastCheckTime 10\n", nullptr, 0x10},
        {"Notif.LastCheckTime 18446744073709551615\n", "Notif.LastCheckTime 10\n", 0x10},
        {"Notif.LastCheckTime 10\n", "Notif.LastCheckTime 18446744073709551614\n", UINT64_MAX - 1},
        {"Notif.LastCheckTime 0000000065f00000\n", nullptr, 0x65f00000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.main) + (r.override ? r.override : ""));
        temp_dir dir;
        temp_dir::write(dir.file("t2-ui.cfg"), r.main);
        if (r.override)
            temp_dir::write(dir.file("t2-ui-override.cfg"), r.override);
        win32_config c;
        c.folder = dir.path();
        ASSERT_TRUE(c.load());
        EXPECT_EQ(c.notif_last_check, r.want);
        ASSERT_TRUE(c.save(true));

        if (r.override) {
            ASSERT_EQ(unlink(dir.file("t2-ui-override.cfg").c_str()), 0);
        }
        win32_config back;
        back.folder = dir.path();
        ASSERT_TRUE(back.load());
        EXPECT_EQ(back.notif_last_check, r.want) << temp_dir::read(dir.file("t2-ui.cfg"));
    }
}

// Texts emptied or blanked by the user come back so; a file from before,
// with the key alone, still gives the default.
TEST(ui_config, emptied_texts_reload_as_set)
{
    temp_dir dir;
    win32_config c;
    c.folder = dir.path();
    ASSERT_TRUE(c.load());
    c.label_defaults.label_disc = "";
    c.label_defaults.label_conn = " ";
    c.cust_act_txt = u"";
    c.chat_sound_file = u" x";
    ASSERT_TRUE(c.save(true));
    win32_config again;
    again.folder = dir.path();
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.label_defaults.label_disc, "");
    EXPECT_EQ(again.label_defaults.label_conn, " ");
    EXPECT_EQ(again.cust_act_txt, u"");
    EXPECT_EQ(again.chat_sound_file, u" x");

    temp_dir::write(dir.file("t2-ui.cfg"), "Peer.LabelDisc       \nPeer.LabelConn\n");
    win32_config old;
    old.folder = dir.path();
    ASSERT_TRUE(old.load());
    EXPECT_EQ(old.label_defaults.label_disc, "$NICK");
    EXPECT_EQ(old.label_defaults.label_conn, "$NICK - $VIP");
}

// An existing settings file that cannot be read stops the load before the
// other files, even with a backup beside it. (A folder in its place once
// made the reader allocate the folder's seek size and throw.)
TEST(ui_config, unreadable_settings_file)
{
    temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("t2-ui.cfg").c_str(), 0700), 0);
    temp_dir::write(dir.file("t2-ui.cfg.bak"), "Gui.DblClick 3\n");
    temp_dir::write(dir.file("t2-ui-override.cfg"), "Gui.DblClick 4\n");
    temp_dir::write(dir.file("t2-ui-peers.cfg"), peers_file(1, {{"a", blob(1, 2, "", "")}}));
    win32_config c;
    c.folder = dir.path();
    EXPECT_FALSE(c.load());
    EXPECT_EQ(c.dbl_click, 1u);
    EXPECT_TRUE(c.peer_cfgs.empty());
    EXPECT_FALSE(c.loaded);
    EXPECT_TRUE(c.save(true));   // not loaded: writes nothing
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui-peers.cfg.tmp")));
}

// After a save that stopped half-way (an empty marker) the backup is read.
TEST(ui_config, interrupted_save)
{
    temp_dir dir;
    temp_dir::write(dir.file("t2-ui.cfg"), "Gui.DblClick 2\n");
    temp_dir::write(dir.file("t2-ui.cfg.bak"), "Gui.DblClick 3\n");
    temp_dir::write(dir.file("t2-ui.cfg.updating"), "");
    win32_config c;
    c.folder = dir.path();
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.dbl_click, 3u);
}

TEST(ui_config, peers_file)
{
    struct tcase {
        const char* name;
        bytes file;
        std::vector<std::string> ids;
        const char* log;
    } cases[] = {
        {"count 3 with two whole entries keeps both",
         peers_file(3, {{"a", blob(1, 2, "", "")}, {"b", blob(1, 3, "$ID", "$IP")}}), {"a", "b"},
         "cfg: malformed file "},
        {"a damaged blob loses its entry only",
         peers_file(2, {{"a", bytes("\x01\x00\x00", 3)}, {"b", blob(0, 1, "", "")}}), {"b"},
         "cfg: malformed peer config a\n"},
        {"any version byte reads as 1", peers_file(2, {{"a", blob(0, 1, "", "")}, {"b", blob(200, 1, "", "")}}),
         {"a", "b"}, "dbg: add peer_cfg [b]\n"},
        {"the later of two entries wins", peers_file(2, {{"a", blob(1, 1, "", "")}, {"a", blob(1, 7, "", "")}}),
         {"a"}, "dbg: add peer_cfg [a]\n"},
        {"three bytes are malformed", bytes("\0\0\0", 3), {}, "cfg: malformed file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        temp_dir::write(dir.file("t2-ui-peers.cfg"), c.file);
        win32_config cfg;
        cfg.folder = dir.path();
        log_capture logs;
        ASSERT_TRUE(cfg.load());
        std::vector<std::string> ids;
        for (const auto& [id, r] : cfg.peer_cfgs)
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
    }

    temp_dir dir;
    temp_dir::write(dir.file("t2-ui-peers.cfg"),
                    peers_file(2, {{"a", blob(1, 1, "", "")}, {"a", blob(1, 3, "$TX", "$NICK")}}));
    win32_config cfg;
    cfg.folder = dir.path();
    ASSERT_TRUE(cfg.load());
    const win32_peer_cfg& a = *cfg.peer_cfgs["a"];
    EXPECT_EQ(a.label_type, 3u);
    EXPECT_EQ(a.conn_items.size(), 1u);   // compiled on load
    ASSERT_TRUE(cfg.save(true));
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui-peers.cfg")), peers_file(1, {{"a", blob(1, 3, "$TX", "$NICK")}}));
}

// A per-peer file that cannot be written keeps the changed mark and is not
// reported as saved; the next save tries again.
TEST(ui_config, failed_save)
{
    temp_dir dir;
    win32_config c;
    c.folder = dir.path();
    ASSERT_TRUE(c.load());
    ASSERT_EQ(mkdir(dir.file("t2-ui-peers.cfg").c_str(), 0700), 0);
    c.changed = true;
    log_capture logs;
    EXPECT_FALSE(c.save(false));
    EXPECT_TRUE(c.changed);
    EXPECT_FALSE(logs.contains("cfg: saved()"));
    EXPECT_TRUE(logs.contains("cfg: cannot write"));
    ASSERT_EQ(rmdir(dir.file("t2-ui-peers.cfg").c_str()), 0);
    EXPECT_TRUE(c.save(false));
    EXPECT_FALSE(c.changed);
}

TEST(ui_config, compile_labels)
{
    struct tcase {
        uint32_t type;
        size_t conn;
        size_t disc;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 3, 1}, {7, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        peer_cfg p;
        p.label_type = c.type;
        p.compile_labels();
        EXPECT_EQ(p.conn_items.size(), c.conn);
        EXPECT_EQ(p.disc_items.size(), c.disc);
    }
    peer_cfg p;
    p.label_type = 3;
    p.label_conn = "";
    p.compile_labels();
    EXPECT_TRUE(p.conn_items.empty());
}

TEST(ui_config, drop_stale_peer_cfgs)
{
    win32_config c;
    c.peer_cfgs["kept"] = std::make_unique<win32_peer_cfg>();
    c.peer_cfgs["gone"] = std::make_unique<win32_peer_cfg>();
    c.peer_cfgs["empty"] = std::make_unique<win32_peer_cfg>();
    ui_peer_map peers;
    peers["kept"] = std::make_unique<win32_peer>();
    peers["empty"];
    log_capture logs;
    c.drop_stale_peer_cfgs(peers);
    EXPECT_EQ(c.peer_cfgs.size(), 1u);
    EXPECT_EQ(c.peer_cfgs.count("kept"), 1u);
    EXPECT_TRUE(logs.contains("dbg: del stale peer_cfg [gone]\n"));
    EXPECT_FALSE(c.changed);
}
