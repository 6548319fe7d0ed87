#include "platform/file_move.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

dev_t device_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

TEST(file_move, moves_within_a_file_system_and_never_replaces)
{
    temp_dir dir;
    temp_dir::write(dir.file("a"), "one");
    temp_dir::write(dir.file("taken"), "keep me");
    EXPECT_EQ(os_move_file(dir.file("a"), dir.file("b")), 0);
    EXPECT_FALSE(temp_dir::exists(dir.file("a")));
    EXPECT_EQ(temp_dir::read(dir.file("b")), "one");

    EXPECT_EQ(os_move_file(dir.file("b"), dir.file("taken")), EEXIST);
    EXPECT_EQ(temp_dir::read(dir.file("b")), "one");
    EXPECT_EQ(temp_dir::read(dir.file("taken")), "keep me");
    EXPECT_EQ(os_move_file(dir.file("missing"), dir.file("c")), ENOENT);
}

// A configuration folder may sit on another file system than the one it
// moves to: the copy must be whole, keep the file's mode, never replace a
// file there and leave no half copy behind.
TEST(file_move, across_file_systems_copies_then_unlinks)
{
    temp_dir dir;
    char shm_tmpl[] = "/dev/shm/tarnell-test-XXXXXX";
    if (!mkdtemp(shm_tmpl))
        GTEST_SKIP() << "no /dev/shm";
    std::string other = shm_tmpl;
    if (device_of(other) == device_of(dir.path())) {
        rmdir(other.c_str());
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    std::string big(200000, 'k');
    temp_dir::write(dir.file("key"), big);
    chmod(dir.file("key").c_str(), 0600);
    std::string to = other + "/key";
    EXPECT_EQ(os_move_file(dir.file("key"), to), 0);
    EXPECT_FALSE(temp_dir::exists(dir.file("key")));
    EXPECT_EQ(temp_dir::read(to), big);
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    temp_dir::write(dir.file("key"), "second");
    EXPECT_EQ(os_move_file(dir.file("key"), to), EEXIST);
    EXPECT_EQ(temp_dir::read(dir.file("key")), "second");
    EXPECT_EQ(temp_dir::read(to), big);

    // A link is not followed to some other file.
    ASSERT_EQ(symlink("/etc/hostname", dir.file("link").c_str()), 0);
    EXPECT_NE(os_move_file(dir.file("link"), other + "/link"), 0);
    EXPECT_FALSE(temp_dir::exists(other + "/link"));

    unlink(to.c_str());
    rmdir(other.c_str());
}
