#include "client2/shared/cfg_file.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tmpfs_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

struct settings {
    uint32_t port = 443;
    std::string host = "default";
    cfg_table t;
    settings()
    {
        t["Conn.Port"] = cfg_bind_u32(port);
        t["Conn.Host"] = cfg_bind_string(host);
    }
};

unsigned mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(cfg_file, save_leaves_the_file_and_its_backup_owner_only)
{
    temp_dir dir;
    const std::string name = dir.file("t2-engine.cfg");
    // Made readable to others by hand: the save must not keep that mode.
    temp_dir::write(name, "Conn.Port 1\n");
    ASSERT_EQ(chmod(name.c_str(), 0644), 0);
    settings s;
    s.port = 12975;
    s.host = "a b";
    ASSERT_TRUE(cfg_file_save(name, s.t));
    EXPECT_EQ(temp_dir::read(name), "Conn.Host            a b\nConn.Port            12975\n");
    EXPECT_EQ(temp_dir::read(name + ".bak"), temp_dir::read(name));
    EXPECT_FALSE(temp_dir::exists(name + ".updating"));
    EXPECT_EQ(mode_of(name), 0600u);
    EXPECT_EQ(mode_of(name + ".bak"), 0600u);

    settings back;
    ASSERT_TRUE(cfg_file_load(name, back.t));
    EXPECT_EQ(back.port, 12975u);
    EXPECT_EQ(back.host, "a b");
}

TEST(cfg_file, an_empty_marker_makes_the_load_read_the_backup)
{
    temp_dir dir;
    const std::string name = dir.file("t2-engine.ini");
    temp_dir::write(name, "Conn.Port 1");       // cut short by a crash
    temp_dir::write(name + ".bak", "Conn.Port 2\n");
    temp_dir::write(name + ".updating", "");
    settings s;
    ASSERT_TRUE(cfg_file_load(name, s.t));
    EXPECT_EQ(s.port, 2u);

    // "updated" in the marker: the file itself is whole.
    temp_dir::write(name + ".updating", "updated");
    ASSERT_TRUE(cfg_file_load(name, s.t));
    EXPECT_EQ(s.port, 1u);
}

TEST(cfg_file, unreadable_files_fail_the_load_and_keep_the_defaults)
{
    temp_dir dir;
    const std::string missing = dir.file("none.cfg");
    const std::string empty = dir.file("empty.cfg");
    temp_dir::write(empty, "");
    struct row {
        std::string name, log;
    } rows[] = {
        {missing, "cfg: cannot open [" + missing + "]\n"},
        {empty, "cfg: [" + empty + "] is empty\n"},
    };
    for (const auto& r : rows) {
        log_capture logs;
        settings s;
        EXPECT_FALSE(cfg_file_load(r.name, s.t));
        EXPECT_EQ(s.port, 443u);
        EXPECT_EQ(logs.text(), r.log);
    }
    // An empty marker and no backup: the file itself is read instead.
    temp_dir::write(missing + ".updating", "");
    log_capture logs;
    std::string text;
    EXPECT_FALSE(cfg_load(missing, text));
    EXPECT_EQ(logs.text(), "cfg: cannot open [" + missing + ".bak]\ncfg: cannot open [" + missing + "]\n");
}

// A process killed (SIGKILL) after each step of a save, the first save of a
// hand-written file and a later one: the next load reads the old text or
// the new one, never nothing.
TEST(cfg_file, a_save_killed_at_any_step_leaves_a_whole_text)
{
    const std::string hand = "Conn.Port 7\nConn.Host by-hand\n";
    const std::string saved = "Conn.Port 8\n";
    const std::string next = "Conn.Port 9\n";
    for (bool first : {true, false}) {
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE((first ? "first save, step " : "later save, step ") + std::to_string(step));
            temp_dir dir;
            const std::string name = dir.file("t2-engine.cfg");
            temp_dir::write(name, hand);
            if (!first) {
                ASSERT_TRUE(cfg_save(name, saved));
            }
            const std::string& before = first ? hand : saved;
            pid_t pid = fork();
            if (pid == 0) {
                static int kill_at;
                kill_at = step;
                cfg_save_step = [](int s) {
                    if (s == kill_at)
                        raise(SIGKILL);
                };
                cfg_save(name, next);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            std::string text;
            ASSERT_TRUE(cfg_load(name, text));
            EXPECT_TRUE(text == before || text == next) << text;
            // The next save completes and the load after it reads it.
            ASSERT_TRUE(cfg_save(name, saved + "Conn.Host again\n"));
            ASSERT_TRUE(cfg_load(name, text));
            EXPECT_EQ(text, saved + "Conn.Host again\n");
        }
    }
}

TEST(cfg_file, a_failed_save_keeps_the_old_file)
{
    temp_dir dir;
    log_capture logs;
    // No folder to write into: not even the marker can be made.
    EXPECT_FALSE(cfg_save(dir.file("gone/t2.cfg"), "Conn.Port 1\n"));
    EXPECT_TRUE(logs.contains("cfg: cannot create [" + dir.file("gone/t2.cfg") + ".updating]\n"));

    // The file itself cannot be written (a folder is in its place): the
    // empty marker stays and the next load reads the backup.
    const std::string name = dir.file("t2.cfg");
    ASSERT_TRUE(cfg_save(name, "Conn.Port 5\n"));
    std::string blocked = dir.file("blocked.cfg");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    temp_dir::write(blocked + ".bak", "Conn.Port 6\n");
    EXPECT_FALSE(cfg_save(blocked, "Conn.Port 7\n"));
    EXPECT_EQ(temp_dir::read(blocked + ".updating"), "");
    settings s;
    ASSERT_TRUE(cfg_file_load(blocked, s.t));
    EXPECT_EQ(s.port, 6u);
}

namespace {

std::string numbered_lines(int count, char tag)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "Key" + std::to_string(i) + std::string(20, tag) + " " + std::to_string(i) + "\n";
    return text;
}

} // namespace

// A save on a nearly full disk: the file itself still fits, its backup does
// not. The backup must stay a whole text (the old one), because the next
// save that stops half-way sends the load to it.
TEST(cfg_file, a_backup_that_does_not_fit_keeps_the_old_one)
{
    if (!tmpfs_disk_namespace())
        return;
    temp_dir dir;
    tmpfs_disk disk(dir.path(), 64);
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::string name = dir.file("t2-engine.cfg");
    const std::string v1 = numbered_lines(100, 'a');    // under one page
    const std::string v2 = numbered_lines(200, 'b');    // two pages
    ASSERT_LT(v1.size(), 4096u);
    ASSERT_GT(v2.size(), 4096u);
    ASSERT_LT(v2.size(), 8192u);
    ASSERT_TRUE(cfg_save(name, v1));
    ASSERT_TRUE(disk.fill(1));

    cfg_save(name, v2);
    std::string bak = temp_dir::read(name + ".bak");
    EXPECT_TRUE(bak == v1 || bak == v2) << "a backup of " << bak.size() << " bytes";
}

// A hand-written file and a disk too full for the new text: the file keeps
// its text (written in place, it was cut to nothing before the write
// failed), and the load still reads it.
TEST(cfg_file, a_save_that_does_not_fit_keeps_the_hand_written_file)
{
    if (!tmpfs_disk_namespace())
        return;
    temp_dir dir;
    tmpfs_disk disk(dir.path(), 64);
    ASSERT_TRUE(disk.ok()) << disk.why();

    const std::string name = dir.file("t2-engine.cfg");
    const std::string hand = numbered_lines(100, 'h');
    temp_dir::write(name, hand);
    ASSERT_TRUE(disk.fill(1));

    log_capture logs;
    EXPECT_FALSE(cfg_save(name, numbered_lines(400, 'b')));
    EXPECT_TRUE(logs.contains("cfg: cannot write [" + name + "]")) << logs.text();
    std::string text;
    ASSERT_TRUE(cfg_load(name, text));
    EXPECT_EQ(text, hand);
}
