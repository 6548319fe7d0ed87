/*
 * Checks the life of a listening Unix socket and who may use it. The first tests cover the file at
 * the path: its mode, a second listener, a stale socket and a foreign file. The others cover
 * admission, once with made-up credentials and once with those the kernel reports for a forked
 * child that has changed its user and groups.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

mode_t mode_of(const std::string& path)
{
    // lstat looks at the path itself, not at what a link there names. A missing path gives 0,
    // which is no socket to S_ISSOCK.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool can_connect(const std::string& path)
{
    int fd = -1;
    if (local_connect(path, fd) != 0)
        return false;
    close(fd);
    return true;
}

// A socket file with nobody behind it, as an engine that died leaves it.
void leave_dead_socket(const std::string& path)
{
    // bind creates the file and close does not remove it. With no socket behind it any more, a
    // connect is refused although the path exists.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address is zeroed and the copy stops one byte short, so the path stays terminated.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
}

} // namespace

TEST(local_socket, one_listener_per_path_with_group_access_only)
{
    temp_dir dir;
    // Nothing here creates "run", so listening has to make the missing folder itself.
    std::string path = dir.file("run/engine.sock");
    local_listener first;
    ASSERT_EQ(local_listen(path, nullptr, first), 0);
    EXPECT_TRUE(S_ISSOCK(mode_of(path)));
    EXPECT_EQ(mode_of(path) & 0777, 0660u);
    EXPECT_TRUE(can_connect(path));

    // A second engine on the same path leaves the first one's socket alone.
    local_listener second;
    EXPECT_EQ(local_listen(path, nullptr, second), EADDRINUSE);
    // A failed listen leaves no descriptor in the listener.
    EXPECT_EQ(second.fd, -1);
    EXPECT_TRUE(can_connect(path));

    local_unlisten(first);
    EXPECT_FALSE(temp_dir::exists(path));
    local_unlisten(first); // twice is harmless
}

TEST(local_socket, a_dead_socket_is_replaced_and_any_other_file_is_kept)
{
    temp_dir dir;
    std::string path = dir.file("engine.sock");
    leave_dead_socket(path);
    ASSERT_TRUE(S_ISSOCK(mode_of(path)));
    EXPECT_FALSE(can_connect(path));
    local_listener l;
    ASSERT_EQ(local_listen(path, nullptr, l), 0);
    EXPECT_TRUE(can_connect(path));
    local_unlisten(l);

    temp_dir::write(path, "not a socket");
    EXPECT_EQ(local_listen(path, nullptr, l), EEXIST);
    EXPECT_EQ(temp_dir::read(path), "not a socket");
    // The refusal released the lock: once the path is free, listening works.
    unlink(path.c_str());
    ASSERT_EQ(local_listen(path, nullptr, l), 0);
    local_unlisten(l);
}

TEST(local_socket, admission_by_the_peers_credentials)
{
    const uint32_t nobody = 65534;
    // In peer, the second value is the user id, the third the primary group id and the list holds
    // the other groups. Group id 0 is "root", yet it admits only when that group is named: the
    // third row has it and is refused.
    struct row {
        const char* what;
        local_peer peer;
        const char* group;
        bool admitted;
    } rows[] = {
        {"root", {1, 0, 0, {}}, nullptr, true},
        {"this process's user", {1, uint32_t(getuid()), 12345, {}}, nullptr, true},
        {"another user, no group named", {1, nobody, 0, {}}, nullptr, false},
        {"another user, a group that does not exist", {1, nobody, 0, {}}, "no-such-group-for-tarnell", false},
        {"another user whose primary group is the group", {1, nobody, 0, {}}, "root", true},
        {"another user with the group among its own groups", {1, nobody, nobody, {0, 100}}, "root", true},
        {"another user outside the group", {1, nobody, nobody, {100}}, "root", false},
    };
    // For that user the "another user" rows would describe this process's own user, who is
    // admitted.
    if (getuid() == nobody)
        GTEST_SKIP() << "runs as the user the table uses for someone else";
    for (const row& r : rows)
        EXPECT_EQ(local_peer_admitted(r.peer, r.group), r.admitted) << r.what;
}

// The groups come from the connecting process itself: "nobody" is in root's
// group only through the supplementary groups it was given (no group
// database entry says so), and loses the admission once they are dropped.
TEST(local_socket, admission_follows_the_connecting_process_groups)
{
    const uid_t nobody = 65534;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    temp_dir dir;
    // The child connects as another user, who must be able to pass through the folder to reach the
    // socket.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string path = dir.file("engine.sock");
    local_listener l;
    ASSERT_EQ(local_listen(path, nullptr, l), 0);
    // Anyone may connect here; the test is about what the engine decides.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);

    struct row {
        const char* what;
        std::vector<gid_t> groups;
        bool admitted;
    } rows[] = {
        {"with root's group as a supplementary group", {0, 100}, true},
        {"with its groups dropped", {}, false},
    };
    for (const row& r : rows) {
        pid_t pid = fork();
        if (pid == 0) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups. The child leaves through _exit so that it does not run the parent's
            // clean-up, and the exit codes 10 and 11 tell which step failed.
            if (setgroups(r.groups.size(), r.groups.data()) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(10);
            int fd = -1;
            if (local_connect(path, fd) != 0)
                _exit(11);
            // Stays connected until the listener has looked at it.
            char byte;
            // EAGAIN means nothing has happened yet. The loop ends when the parent closes its end
            // and read returns 0.
            while (read(fd, &byte, 1) < 0 && errno == EAGAIN)
                usleep(1000);
            _exit(0);
        }
        int fd = -1;
        // 5000 tries with a pause of a millisecond give the child about five seconds to switch
        // user and connect.
        for (int i = 0; i < 5000 && fd < 0; ++i) {
            fd = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                usleep(1000);
        }
        ASSERT_GE(fd, 0) << r.what;
        local_peer who;
        ASSERT_EQ(local_peer_cred(fd, who), 0) << r.what;
        EXPECT_EQ(who.uid, nobody) << r.what;
        EXPECT_EQ(std::vector<gid_t>(who.groups.begin(), who.groups.end()), r.groups) << r.what;
        EXPECT_EQ(local_peer_admitted(who, "root"), r.admitted) << r.what;
        // Must come before waitpid: the child exits only once this end is closed, so the other
        // order would leave both waiting.
        close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.what;
    }
    local_unlisten(l);
}
