#include "client2/ui/files/ui_state.h"
#include "client2/ui/settings/win32_state.h"

#include "client2/shared/cfg_file.h"
#include "client2/ui/files/file_writer.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tmpfs_disk.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

bytes blob_of(const char* hex_text) { return hex_bytes(hex_text); }

// A blob file: the count, then each (id, blob) pair.
bytes sta_file(uint32_t count, const std::vector<std::pair<std::string, bytes>>& entries)
{
    bytes out;
    msg_put_u32(out, count);
    for (const auto& [id, blob] : entries) {
        msg_put_string(out, id);
        msg_put_string(out, blob);
    }
    return out;
}

bytes peer_blob(uint8_t version, uint32_t first)
{
    bytes b;
    msg_put_u8(b, version);
    for (uint32_t i = 0; i < 6; i++)
        msg_put_u32(b, first + i);
    return b;
}

} // namespace

// Blob layouts: what each version carries, and where a short blob stops.
TEST(ui_sta, network_blob_versions)
{
    struct tcase {
        const char* name;
        const char* hex;
        uint32_t rev;
        bool expanded;
    } cases[] = {
        {"version 1: the rectangle only", "01" "00000001" "00000002" "00000003" "00000004", 0, true},
        {"version 2 adds the notice revision", "02" "00000001" "00000002" "00000003" "00000004" "00000009", 9, true},
        {"version 3 adds the flag", "03" "00000001" "00000002" "00000003" "00000004" "00000009" "00", 9, false},
        {"a later version reads as 3", "05" "00000001" "00000002" "00000003" "00000004" "00000009" "02", 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes b = blob_of(c.hex);
        parser p(b);
        win32_network_sta r;
        ASSERT_TRUE(network_sta_read(r, p));
        EXPECT_EQ(r.chat_left, 1u);
        EXPECT_EQ(r.chat_height, 4u);
        EXPECT_EQ(r.notice_rev, c.rev);
        EXPECT_EQ(r.expanded, c.expanded);
    }

    // Version 3 without its flag byte is short.
    bytes short_v3 = blob_of("03" "00000001" "00000002" "00000003" "00000004" "00000009");
    parser p(short_v3);
    win32_network_sta r;
    EXPECT_THROW(network_sta_read(r, p), parser::err);

    win32_network_sta w;
    w.chat_left = 7;
    w.notice_rev = 3;
    w.expanded = false;
    bytes out;
    network_sta_write(w, out);
    EXPECT_EQ(out, blob_of("03" "00000007" "00000000" "00000000" "00000000" "00000003" "00"));
}

TEST(ui_sta, peer_blob_ignores_its_version_and_stops_where_it_ends)
{
    bytes b = peer_blob(7, 1);
    parser p(b);
    win32_peer_sta r;
    ASSERT_TRUE(peer_sta_read(r, p));
    EXPECT_EQ(r.chat_left, 1u);
    EXPECT_EQ(r.peer_top, 6u);

    bytes out;
    peer_sta_write(r, out);
    EXPECT_EQ(out, peer_blob(1, 1));

    bytes cut = peer_blob(1, 10).substr(0, 24);
    parser q(cut);
    win32_peer_sta s;
    EXPECT_THROW(peer_sta_read(s, q), parser::err);
    EXPECT_EQ(s.peer_left, 14u);    // five fields set before the missing one
    EXPECT_EQ(s.peer_top, 0u);
}

TEST(ui_state, first_start_runs_on_defaults_and_writes_nothing_before_a_save)
{
    temp_dir dir;
    win32_state s;
    s.folder = dir.path();
    ASSERT_TRUE(s.load());
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.window_mode, 0);
    EXPECT_TRUE(s.peer_stas.empty());
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.ini")));

    // Unchanged and not forced: still nothing.
    EXPECT_TRUE(s.save(false));
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.ini")));

    log_capture logs;
    ASSERT_TRUE(s.save(true));
    EXPECT_TRUE(logs.contains("sta: saved()\n"));
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui-peers.ini")), std::string(4, '\0'));
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui-nets.ini")), std::string(4, '\0'));
    std::string text = temp_dir::read(dir.file("t2-ui.ini"));
    EXPECT_EQ(text.rfind("#\n#\tDO NOT MODIFY. Tarnell recreates this file", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n\nGui.WindowState"), std::string::npos) << text;
}

// Everything that a save writes comes back on the next start.
TEST(ui_state, a_save_loads_back)
{
    temp_dir dir;
    {
        win32_state s;
        s.folder = dir.path();
        ASSERT_TRUE(s.load());
        s.window_mode = 2;
        s.window_left = -10;
        s.window_height = 400;
        s.settings_advanced = true;
        s.intro_page = 13;
        auto p = std::make_unique<win32_peer_sta>();
        p->chat_width = 300;
        s.peer_stas["A"] = std::move(p);
        auto n = std::make_unique<win32_network_sta>();
        n->expanded = false;
        n->notice_rev = 5;
        s.network_stas["N"] = std::move(n);
        s.changed = true;
        ASSERT_TRUE(s.save(false));
        EXPECT_FALSE(s.changed);
    }
    EXPECT_NE(temp_dir::read(dir.file("t2-ui.ini")).find("Gui.WindowState      2 -10 0 0 400\n"), std::string::npos);

    win32_state s;
    s.folder = dir.path();
    log_capture logs;
    ASSERT_TRUE(s.load());
    EXPECT_TRUE(logs.contains("dbg: add peer_sta [A]\n"));
    EXPECT_TRUE(logs.contains("dbg: add network_sta [N]\n"));
    EXPECT_EQ(s.window_mode, 2);
    EXPECT_EQ(s.window_left, -10);
    EXPECT_EQ(s.window_height, 400);
    EXPECT_TRUE(s.settings_advanced);
    EXPECT_EQ(s.intro_page, 13u);
    ASSERT_EQ(s.peer_stas.count("A"), 1u);
    EXPECT_EQ(s.peer_stas["A"]->chat_width, 300u);
    ASSERT_EQ(s.network_stas.count("N"), 1u);
    EXPECT_FALSE(s.network_stas["N"]->expanded);
    EXPECT_EQ(s.network_stas["N"]->notice_rev, 5u);
}

// A damaged blob loses its entry; a file cut short keeps what came before.
TEST(ui_state, damaged_side_files_keep_the_good_entries)
{
    temp_dir dir;
    bytes bad = peer_blob(1, 0).substr(0, 10);
    temp_dir::write(dir.file("t2-ui-peers.ini"),
                    sta_file(4, {{"A", peer_blob(1, 1)}, {"B", bad}, {"C", peer_blob(1, 3)}}));
    // Network file: one good entry, then a length past the end.
    bytes nets = sta_file(2, {{"N1", blob_of("01" "00000001" "00000002" "00000003" "00000004")}});
    msg_put_string(nets, "N2");
    nets += "\x20" "short";
    temp_dir::write(dir.file("t2-ui-nets.ini"), nets);

    win32_state s;
    s.folder = dir.path();
    log_capture logs;
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.peer_stas.size(), 2u);
    EXPECT_EQ(s.peer_stas.count("A"), 1u);
    EXPECT_EQ(s.peer_stas.count("C"), 1u);
    EXPECT_EQ(s.peer_stas["C"]->chat_left, 3u);
    EXPECT_TRUE(logs.contains("cfg: malformed peer state B")) << logs.text();
    EXPECT_TRUE(logs.contains("cfg: malformed file " + dir.file("t2-ui-peers.ini"))) << logs.text();
    ASSERT_EQ(s.network_stas.size(), 1u);
    EXPECT_EQ(s.network_stas["N1"]->notice_rev, 0u);
    EXPECT_TRUE(s.network_stas["N1"]->expanded);
    EXPECT_TRUE(logs.contains("cfg: malformed file " + dir.file("t2-ui-nets.ini"))) << logs.text();
}

// A state file that is there but cannot be read stops the load before the
// side files, even with a backup beside it (no save was interrupted).
TEST(ui_state, an_unreadable_state_file_fails_the_load)
{
    temp_dir dir;
    temp_dir::write(dir.file("t2-ui.ini"), "");
    temp_dir::write(dir.file("t2-ui.ini.bak"), "Intro.Page 4\n");
    temp_dir::write(dir.file("t2-ui-peers.ini"), sta_file(1, {{"A", peer_blob(1, 1)}}));
    win32_state s;
    s.folder = dir.path();
    EXPECT_FALSE(s.load());
    EXPECT_FALSE(s.loaded);
    EXPECT_TRUE(s.peer_stas.empty());
    EXPECT_TRUE(s.save(true));      // never loaded: nothing written
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui.ini")), "");

    // A backup alone is no first start either.
    remove(dir.file("t2-ui.ini").c_str());
    win32_state t;
    t.folder = dir.path();
    EXPECT_FALSE(t.load());
}

TEST(ui_state, window_state_takes_exactly_five_numbers)
{
    struct tcase {
        const char* value;
        bool ok;
    } cases[] = {
        {"1 10 20 300 400", true},
        {"1 10  20\t300 400", true},
        {"1 -10 20 300 400", true},
        {"1 10 20 300", false},
        {"1 10 20 300 400 5", false},
        {"1 10 20 300 400 ", false},
        {"1 10 20 300 x", false},
        {"1 10 20 300 4000000000", false},
        {"", false},
    };
    temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        win32_state s;
        s.window_mode = 9;
        s.window_height = 99;
        std::string path = dir.file("t2-ui.ini");
        temp_dir::write(path, std::string("Gui.WindowState ") + c.value + "\n");
        ASSERT_TRUE(cfg_file_load(path, s.table));
        if (c.ok) {
            EXPECT_EQ(s.window_mode, 1);
            EXPECT_EQ(s.window_top, 20);
            EXPECT_EQ(s.window_height, 400);
        } else {
            EXPECT_EQ(s.window_mode, 9);
            EXPECT_EQ(s.window_height, 99);
        }
    }
    win32_state s;
    std::string out;
    EXPECT_FALSE(window_state_format(s, 1, out));
}

TEST(ui_state, stale_entries_go_when_the_model_does_not_know_them)
{
    win32_state s;
    for (const char* id : {"A", "B", "C"}) {
        s.peer_stas[id] = std::make_unique<win32_peer_sta>();
        s.network_stas[id] = std::make_unique<win32_network_sta>();
    }
    log_capture logs;
    s.drop_stale_peer_stas([](const std::string& id) { return id == "A"; });
    s.drop_stale_network_stas([](const std::string& id) { return id != "A"; });
    ASSERT_EQ(s.peer_stas.size(), 1u);
    EXPECT_EQ(s.peer_stas.begin()->first, "A");
    ASSERT_EQ(s.network_stas.size(), 2u);
    EXPECT_EQ(s.network_stas.count("A"), 0u);
    EXPECT_TRUE(logs.contains("dbg: del peer_sta [B]\n"));
    EXPECT_TRUE(logs.contains("dbg: del network_sta [A]\n"));
    EXPECT_FALSE(s.changed);
}

// A save on a full disk: the files stay as they were, the failure is logged
// with its reason and the state stays changed so that the next timed save
// tries again.
TEST(ui_state, a_save_on_a_full_disk_keeps_the_old_files)
{
    if (!tmpfs_disk_namespace())
        return;
    temp_dir dir;
    tmpfs_disk disk(dir.path(), 64);
    ASSERT_TRUE(disk.ok()) << disk.why();

    win32_state s;
    s.folder = dir.path();
    ASSERT_TRUE(s.load());
    s.peer_stas["A"] = std::make_unique<win32_peer_sta>();
    s.network_stas["N"] = std::make_unique<win32_network_sta>();
    ASSERT_TRUE(s.save(true));
    const std::string ini = temp_dir::read(dir.file("t2-ui.ini"));
    const std::string peers = temp_dir::read(dir.file("t2-ui-peers.ini"));
    const std::string nets = temp_dir::read(dir.file("t2-ui-nets.ini"));

    ASSERT_TRUE(disk.fill());

    for (int i = 0; i < 2000; i++)
        s.peer_stas["peer" + std::to_string(i)] = std::make_unique<win32_peer_sta>();
    s.window_mode = 3;
    s.changed = true;
    log_capture logs;
    EXPECT_FALSE(s.save(true));
    EXPECT_TRUE(s.changed);
    EXPECT_FALSE(logs.contains("sta: saved()")) << logs.text();
    EXPECT_TRUE(logs.contains("sta: cannot write [" + dir.file("t2-ui-peers.ini") + "]: No space left on device"))
        << logs.text();
    EXPECT_TRUE(logs.contains("cfg: cannot write [" + dir.file("t2-ui.ini") + "]: No space left on device"))
        << logs.text();
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui.ini")), ini);
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui-peers.ini")), peers);
    EXPECT_EQ(temp_dir::read(dir.file("t2-ui-nets.ini")), nets);
}

// The timed save hands the files to the writer and does not wait for the
// disk: with the writer held at the state file's marker (a FIFO that no one
// reads), the save returns, and saves made meanwhile wait behind it, the
// newest taking the place of one that has not started. The program's last
// save waits for them and comes after. A write behind that fails is logged,
// and the next timed save writes the state again. Before, the timed save
// wrote on the GUI thread, which waited as long as the disk did.
TEST(ui_state, the_timed_save_writes_behind_and_a_failed_one_is_tried_again)
{
    temp_dir dir;
    win32_state s;
    s.folder = dir.path();
    ASSERT_TRUE(s.load());
    const std::string marker = dir.file("t2-ui.ini.updating");
    ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0);
    auto saved_mode = [&] {
        win32_state again;
        again.folder = dir.path();
        EXPECT_TRUE(again.load());
        return again.window_mode;
    };

    log_capture logs;
    for (int mode : {3, 4, 5}) {
        s.window_mode = mode;
        s.changed = true;
        s.save_behind();
        EXPECT_FALSE(s.changed);
    }
    EXPECT_FALSE(temp_dir::exists(dir.file("t2-ui.ini"))) << "held at its marker";
    // The reader lets the held save go on; it stays open until the writer
    // is done with the marker.
    const int reader = open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    file_writer_drain();
    close(reader);
    EXPECT_EQ(saved_mode(), 5);
    // Three saves, two written at most: the newest took the place of the
    // one that waited behind the held one (or of the held one itself, when
    // the writer had not yet begun it).
    EXPECT_LE(logs.count("sta: saved()\n"), 2u) << logs.text();
    const size_t written = logs.count("sta: saved()\n");

    // The peers' file cannot be replaced (a folder has its name).
    const std::string peers = dir.file("t2-ui-peers.ini");
    ASSERT_EQ(unlink(peers.c_str()), 0);
    ASSERT_EQ(mkdir(peers.c_str(), 0700), 0);
    s.window_mode = 6;
    s.changed = true;
    s.save_behind();
    file_writer_drain();
    EXPECT_TRUE(logs.contains("sta: cannot write [" + peers + "]")) << logs.text();
    ASSERT_EQ(rmdir(peers.c_str()), 0);
    s.save_behind();
    EXPECT_TRUE(logs.contains("sta: the state was not saved; saving it again\n")) << logs.text();
    file_writer_drain();
    EXPECT_EQ(logs.count("sta: saved()\n"), written + 1) << logs.text();
    EXPECT_TRUE(temp_dir::exists(peers));

    // The last save waits for the writer and writes last.
    s.window_mode = 7;
    s.changed = true;
    s.save_behind();
    s.window_mode = 8;
    EXPECT_TRUE(s.save(true));
    EXPECT_EQ(saved_mode(), 8);
}
