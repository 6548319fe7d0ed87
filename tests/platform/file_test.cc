#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

TEST(file, fopen_takes_binary_modes_only)
{
    log_capture cap;
    temp_dir dir;
    std::string path = dir.file("f");
    for (const char* bad : {"r+", "w+", "a+", "rt", "x", ""}) {
        cap.clear();
        EXPECT_EQ(os_fopen(path, bad), nullptr) << bad;
        EXPECT_TRUE(cap.contains("assert false in ")) << bad;
    }
    EXPECT_FALSE(temp_dir::exists(path));

    temp_dir::write(path, "old contents that are longer");
    FILE* f = os_fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fputs("a\nb\r\n", f);
    EXPECT_TRUE(os_fsync(f));
    fclose(f);
    EXPECT_EQ(temp_dir::read(path), "a\nb\r\n");

    f = os_fopen(path, "ab+");
    ASSERT_NE(f, nullptr);
    fputs("c", f);
    fclose(f);
    EXPECT_EQ(temp_dir::read(path), "a\nb\r\nc");
    f = os_fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(os_fsize(f), 6);
    fclose(f);

    // Files the program creates may hold keys: owner only.
    f = os_fopen(dir.file("new"), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct stat st;
    ASSERT_EQ(stat(dir.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(file, read_whole_file_within_one_mebibyte)
{
    temp_dir dir;
    struct row {
        const char* name;
        long size; // -1: no file
        bool ok;
    } rows[] = {
        {"exact", 1 << 20, true}, {"over", (1 << 20) + 1, false}, {"empty", 0, false},
        {"missing", -1, false},   {"small", 3, true},
    };
    for (auto& r : rows) {
        std::string path = dir.file(r.name);
        std::string content(r.size > 0 ? size_t(r.size) : 0, 'x');
        if (r.size >= 0)
            temp_dir::write(path, content);
        std::string out = "unchanged";
        EXPECT_EQ(os_read_file(path, out), r.ok) << r.name;
        EXPECT_EQ(out, r.ok ? content : "unchanged") << r.name;
    }
    std::string out = "unchanged";
    EXPECT_FALSE(os_read_file(dir.path(), out));
}

// A file that may grow past the general limit is read with its writer's
// own limit, the same at both ends.
TEST(file, read_whole_file_within_a_limit_of_its_own)
{
    temp_dir dir;
    const std::string path = dir.file("big");
    const std::string content((1 << 20) + 10, 'y');
    temp_dir::write(path, content);
    std::string out = "unchanged";
    EXPECT_FALSE(os_read_file(path, out));
    EXPECT_FALSE(os_read_file(path, out, content.size() - 1));
    EXPECT_EQ(out, "unchanged");
    ASSERT_TRUE(os_read_file(path, out, content.size()));
    EXPECT_TRUE(out == content);
}

// An append goes to the end of a file that is there and says when it did
// not: a missing file is not made, and a folder or a link in the file's
// place is refused and left as it was.
TEST(file, append_to_a_file_that_is_there)
{
    temp_dir dir;
    const std::string path = dir.file("journal");
    temp_dir::write(path, "head");
    ASSERT_TRUE(os_append_file(path, "+one", 4));
    ASSERT_TRUE(os_append_file(path, std::string("\0two", 4).data(), 4));
    EXPECT_EQ(temp_dir::read(path), std::string("head+one\0two", 12));
    EXPECT_FALSE(os_append_file(path, "", 0));
    EXPECT_EQ(temp_dir::read(path).size(), 12u);

    EXPECT_FALSE(os_append_file(dir.file("missing"), "x", 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(temp_dir::exists(dir.file("missing")));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    EXPECT_FALSE(os_append_file(dir.file("folder"), "x", 1));
    ASSERT_EQ(symlink(path.c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(os_append_file(dir.file("link"), "x", 1));
    EXPECT_EQ(temp_dir::read(path).size(), 12u);
}

TEST(file, write_whole_file)
{
    temp_dir dir;
    std::string path = dir.file("k");
    std::string data("\0\1\2binary\n", 10);
    ASSERT_TRUE(os_write_file(path, data.data(), data.size()));
    EXPECT_EQ(temp_dir::read(path), data);
    ASSERT_TRUE(os_write_text(path, "short"));
    EXPECT_EQ(temp_dir::read(path), "short");
    // Nothing to write fails before the old file is touched.
    EXPECT_FALSE(os_write_file(path, "", 0));
    EXPECT_FALSE(os_write_text(path, ""));
    EXPECT_EQ(temp_dir::read(path), "short");
    EXPECT_FALSE(os_write_text(dir.file("no/such/folder"), "x"));
}

TEST(file, mkdirs_creates_missing_parents)
{
    temp_dir dir;
    std::string deep = dir.file("a/b/c");
    EXPECT_TRUE(os_mkdirs(deep, 0700));
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    EXPECT_TRUE(os_mkdirs(deep));
    EXPECT_TRUE(os_mkdirs(dir.file("a/b/d/")));

    temp_dir::write(dir.file("file"), "x");
    EXPECT_FALSE(os_mkdirs(dir.file("file")));
    EXPECT_FALSE(os_mkdirs(dir.file("file/sub")));
}

// What a caller may take away again is what its own mkdir made: a folder
// found there is not among it, and the removal leaves a folder that holds
// anything, one that took a made folder's place, and everything above them.
TEST(file, mkdirs_says_what_it_made_and_only_that_goes_again)
{
    const struct {
        const char* name;
        std::vector<std::string> before;                     // folders there first
        std::vector<std::string> made;                       // what the call says it made
        std::function<void(const std::string&)> meanwhile;   // another program, before the removal
        std::vector<std::string> left;                       // the folders afterwards
    } cases[] = {
        {"all new", {}, {"a", "a/b", "a/b/c"}, nullptr, {}},
        {"a parent was there", {"a"}, {"a/b", "a/b/c"}, nullptr, {"a"}},
        {"another program's file beside the made folder", {}, {"a", "a/b", "a/b/c"},
         [](const std::string& top) { temp_dir::write(top + "/a/b/theirs", "x"); }, {"a", "a/b"}},
        {"another folder in a made one's place", {}, {"a", "a/b", "a/b/c"},
         [](const std::string& top) {
             ASSERT_EQ(rename((top + "/a/b").c_str(), (top + "/a/moved").c_str()), 0);
             ASSERT_EQ(mkdir((top + "/a/b").c_str(), 0755), 0);
         },
         {"a", "a/b", "a/moved", "a/moved/c"}},
        {"a link in a made one's place", {"elsewhere"}, {"a", "a/b", "a/b/c"},
         [](const std::string& top) {
             ASSERT_EQ(rename((top + "/a/b").c_str(), (top + "/a/moved").c_str()), 0);
             ASSERT_EQ(symlink((top + "/elsewhere").c_str(), (top + "/a/b").c_str()), 0);
         },
         {"a", "a/b", "a/moved", "a/moved/c", "elsewhere"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        for (const std::string& f : c.before)
            ASSERT_EQ(mkdir(dir.file(f).c_str(), 0700), 0);
        std::vector<os_made_folder> made;
        ASSERT_TRUE(os_mkdirs(dir.file("a/b/c"), 0700, made));
        std::vector<std::string> names;
        for (const os_made_folder& m : made)
            names.push_back(m.path.substr(dir.path().size() + 1));
        EXPECT_EQ(names, c.made);
        if (c.meanwhile)
            c.meanwhile(dir.path());
        os_rmdir_made(made);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_directory() || e.is_symlink())
                left.push_back(e.path().string().substr(dir.path().size() + 1));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
    // A trailing slash names the same folder, made with the mode asked for
    // (it once came out 0755, made as a parent); asked again, nothing is new.
    temp_dir dir;
    std::vector<os_made_folder> made;
    ASSERT_TRUE(os_mkdirs(dir.file("x/y//"), 0700, made));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].path, dir.file("x/y"));
    struct stat st;
    ASSERT_EQ(stat(dir.file("x/y").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    made.clear();
    ASSERT_TRUE(os_mkdirs(dir.file("x/y"), 0700, made));
    EXPECT_TRUE(made.empty());
}

TEST(file, remove_unlinks_files_and_leaves_folders)
{
    temp_dir dir;
    EXPECT_TRUE(os_remove(dir.file("missing")));
    EXPECT_TRUE(os_remove(dir.path()));
    EXPECT_TRUE(temp_dir::exists(dir.path()));

    // A file in use goes at once, unlike on systems that lock open files.
    std::string path = dir.file("busy");
    temp_dir::write(path, "x");
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(os_remove(path));
    EXPECT_FALSE(temp_dir::exists(path));
    fclose(f);
}

// Unlike os_remove, unlink says when a folder keeps the name; a link goes,
// not what it names.
TEST(file, unlink_takes_files_and_links_and_refuses_folders)
{
    temp_dir dir;
    EXPECT_TRUE(os_unlink(dir.file("missing")));
    temp_dir::write(dir.file("file"), "x");
    EXPECT_TRUE(os_unlink(dir.file("file")));
    EXPECT_FALSE(temp_dir::exists(dir.file("file")));
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
    EXPECT_TRUE(os_unlink(dir.file("link")));
    EXPECT_TRUE(temp_dir::exists(dir.path()));
    EXPECT_EQ(os_path_kind(dir.file("link")), path_kind::missing);

    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    errno = 0;
    EXPECT_FALSE(os_unlink(dir.file("folder")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(temp_dir::exists(dir.file("folder")));
}

// Log files are appended to by a root process in folders others may be able
// to write to: a link planted at the log's name must not redirect the writes.
TEST(file, log_appends_owner_only_and_never_through_a_link)
{
    temp_dir dir;
    std::string path = dir.file("t.log");
    temp_dir::write(path, "old\n");
    FILE* f = os_fopen_log(path);
    ASSERT_NE(f, nullptr);
    fputs("new\n", f);
    fclose(f);
    EXPECT_EQ(temp_dir::read(path), "old\nnew\n");

    bool created = true;
    f = os_fopen_log(path, &created);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(created);

    std::string fresh = dir.file("fresh.log");
    f = os_fopen_log(fresh, &created);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(created);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string link = dir.file("link.log");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(os_fopen_log(link), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(temp_dir::read(path), "old\nnew\n");
}

TEST(file, replace_is_whole_or_nothing_and_owner_only)
{
    temp_dir dir;
    std::string path = dir.file("k");
    temp_dir::write(path, "old");
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(os_replace_file(path, "new bytes", 9));
    EXPECT_EQ(temp_dir::read(path), "new bytes");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Zero bytes and a folder in the way fail and leave things as they were.
    EXPECT_FALSE(os_replace_file(path, "", 0));
    EXPECT_EQ(temp_dir::read(path), "new bytes");
    ASSERT_TRUE(os_mkdirs(dir.file("sub")));
    EXPECT_FALSE(os_replace_file(dir.file("sub"), "x", 1));
    // The error of the failed step, not of the clean-up after it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(os_replace_file(dir.file("none/f"), "x", 1));
    // No temporary file is left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 2);
}

TEST(file, path_kinds)
{
    temp_dir dir;
    temp_dir::write(dir.file("f"), "12345");
    ASSERT_TRUE(os_mkdirs(dir.file("d")));
    uint64_t size = 0;
    EXPECT_EQ(os_path_kind(dir.file("f"), &size), path_kind::file);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(os_path_kind(dir.file("d")), path_kind::folder);
    EXPECT_EQ(os_path_kind(dir.file("none")), path_kind::missing);
    EXPECT_EQ(os_path_kind(dir.file("f/x")), path_kind::missing);
    EXPECT_EQ(os_path_kind("/dev/null"), path_kind::other);
}
