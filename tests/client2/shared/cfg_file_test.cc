#include "client2/shared/cfg_file.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // An empty marker and no backup: the backup is what cannot be opened.
    temp_dir::write(missing + ".updating", "");
    log_capture logs;
    std::string text;
    EXPECT_FALSE(cfg_load(missing, text));
    EXPECT_EQ(logs.text(), "cfg: cannot open [" + missing + ".bak]\n");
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
