/*
 * Checks named events and the instance lock against real files and sockets, each test in its own
 * temporary folder. An event is a datagram socket bound at a path: the creator binds it and polls
 * its state, while signallers need only the path. The tests follow that life from name and folder
 * checks through signal, reset and close to the cases where something already occupies the path.
 */
#include "platform/named_event.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

TEST(named_event, names_stay_inside_the_folder)
{
    EXPECT_EQ(ui_named_path("/d", "Tarnell2.Refresh"), "/d/Tarnell2.Refresh");
    for (const char* bad : {"", ".", "..", "a/b", "../x", "/abs"})
        EXPECT_EQ(ui_named_path("/d", bad), "") << bad;
    // The explicit length 3 keeps the NUL inside the name; built from a plain C string it would
    // end at "a" and be a valid name.
    EXPECT_EQ(ui_named_path("/d", std::string("a\0b", 3)), "");
    EXPECT_EQ(ui_named_path("", "x"), "");
}

TEST(named_event, the_folder_is_private_to_its_user)
{
    temp_dir dir;
    const char* old = getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may not survive the setenv below.
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    std::string made = ui_named_dir();
    EXPECT_EQ(made, dir.path() + "/tarnell-2-ui");
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that others may enter is refused, not repaired.
    chmod(made.c_str(), 0755);
    EXPECT_EQ(ui_named_dir(), "");
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(named_event, signal_reset_and_one_creator)
{
    temp_dir dir;
    const std::string path = dir.file("ev");
    EXPECT_NE(named_event::signal(path), 0); // nobody made it

    named_event ev;
    ASSERT_EQ(ev.create(path), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(ev.is_set());
    EXPECT_EQ(named_event::signal(path), 0);
    // Signals do not add up: after two of them a single reset leaves the event unset.
    EXPECT_EQ(named_event::signal(path), 0);
    EXPECT_TRUE(ev.is_set());
    ev.reset();
    EXPECT_FALSE(ev.is_set());

    named_event second;
    EXPECT_EQ(second.create(path), EADDRINUSE);
    ev.close();
    EXPECT_NE(named_event::signal(path), 0);
}

TEST(named_event, a_stale_socket_is_rebound)
{
    temp_dir dir;
    const std::string path = dir.file("ev");
    // A creator that died: its socket file is left, nobody reads it.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    // Zeroing the struct also terminates sun_path, since the memcpy below copies no NUL.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Closing a bound Unix socket does not remove its file, so the name stays taken with no reader
    // behind it.
    close(fd);

    named_event ev;
    ASSERT_EQ(ev.create(path), 0);
    EXPECT_EQ(named_event::signal(path), 0);
    EXPECT_TRUE(ev.is_set());
}

// Only a dead socket is this program's to replace, and closing takes away
// only the socket file that this event bound: a plain file at the name, a
// link, and another creator's socket bound after this one's file was taken
// away all stay.
TEST(named_event, only_its_own_socket_file_goes)
{
    temp_dir dir;
    const std::string path = dir.file("ev");
    temp_dir::write(path, "someone's\n");
    named_event ev;
    EXPECT_EQ(ev.create(path), EADDRINUSE);
    EXPECT_EQ(temp_dir::read(path), "someone's\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    // The target does not exist, so a check that followed the link would take the name for free.
    // The lstat below looks at the link itself.
    ASSERT_EQ(symlink(dir.file("gone").c_str(), path.c_str()), 0);
    EXPECT_EQ(ev.create(path), EADDRINUSE);
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);

    ASSERT_EQ(ev.create(path), 0);
    // ev still has its socket open here, but the path now leads nowhere, so other can bind a new
    // file under the same name.
    ASSERT_EQ(unlink(path.c_str()), 0);
    named_event other;
    ASSERT_EQ(other.create(path), 0);
    ev.close();
    EXPECT_EQ(named_event::signal(path), 0);
    EXPECT_TRUE(other.is_set());
}

TEST(instance_lock, one_holder_at_a_time)
{
    temp_dir dir;
    const std::string path = dir.file("Tarnell2.Running.lock");
    instance_lock a, b;
    EXPECT_EQ(a.acquire(path), instance_lock::result::taken);
    // Both locks live in one process and b is still refused, so exclusion works between objects
    // and not just between processes.
    EXPECT_EQ(b.acquire(path), instance_lock::result::held_elsewhere);
    EXPECT_FALSE(b.held());
    a.release();
    EXPECT_EQ(b.acquire(path), instance_lock::result::taken);
    EXPECT_EQ(a.acquire(dir.file("missing/x.lock")), instance_lock::result::failed);
}
