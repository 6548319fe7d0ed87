#include "platform/local_socket.h"

#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int make_addr(const std::string& path, sockaddr_un& a)
{
    if (path.empty() || path.size() >= sizeof a.sun_path)
        return ENAMETOOLONG;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    return 0;
}

bool group_gid(const char* group, gid_t& gid)
{
    if (!group || !*group)
        return false;
    std::vector<char> buf(16384);
    struct group g, *found = nullptr;
    if (getgrnam_r(group, &g, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

} // namespace

int local_listen(const std::string& path, const char* group, local_listener& out)
{
    sockaddr_un addr;
    if (int err = make_addr(path, addr))
        return err;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !os_mkdirs(path.substr(0, slash), 0755))
        return errno ? errno : ENOENT;

    std::string lock_path = path + ".lock";
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0)
        return errno;
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno == EWOULDBLOCK ? EADDRINUSE : errno;
        ::close(lock_fd);
        return err;
    }
    // We hold the lock, so whatever socket is there belongs to nobody. Only
    // a socket is removed: any other file at the path is a configuration
    // mistake and must not be deleted.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(lock_fd);
            return EEXIST;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int err = errno;
        ::close(lock_fd);
        return err;
    }
    // Created with no access for anyone; the mode is opened up only after
    // the group is set, so there is no moment in which others could connect.
    mode_t old = ::umask(0777);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::umask(old);
    if (rc != 0) {
        ::close(fd);
        ::close(lock_fd);
        return err;
    }
    gid_t gid;
    bool own_group = false;
    err = 0;
    if (group_gid(group, gid) && ::chown(path.c_str(), uid_t(-1), gid) != 0) {
        // Only root or a member may give a file to a group. Anyone else
        // keeps the group the socket was made with: with mode 0660 it lets
        // in no more users than the named group would.
        if (errno == EPERM)
            own_group = true;
        else
            err = errno;
    }
    if (err == 0 && ::chmod(path.c_str(), 0660) != 0)
        err = errno;
    if (err == 0 && ::listen(fd, SOMAXCONN) != 0)
        err = errno;
    if (err) {
        ::close(fd);
        ::unlink(path.c_str());
        ::close(lock_fd);
        return err;
    }
    out.fd = fd;
    out.lock_fd = lock_fd;
    out.path = path;
    out.own_group = own_group;
    return 0;
}

void local_unlisten(local_listener& l)
{
    if (l.fd >= 0) {
        ::close(l.fd);
        ::unlink(l.path.c_str());
    }
    // Closing the descriptor releases the flock.
    if (l.lock_fd >= 0)
        ::close(l.lock_fd);
    l.fd = -1;
    l.lock_fd = -1;
}

int local_peer_cred(int fd, local_peer& out)
{
    ucred c{};
    socklen_t len = sizeof c;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0)
        return errno;
    // The groups the kernel recorded at connect; grown once when the peer
    // is in more groups than the first guess holds.
    std::vector<gid_t> groups(64);
    len = socklen_t(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) {
        if (errno != ERANGE)
            return errno;
        groups.resize(len / sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0)
            return errno;
    }
    groups.resize(len / sizeof(gid_t));
    out.pid = uint32_t(c.pid);
    out.uid = uint32_t(c.uid);
    out.gid = uint32_t(c.gid);
    out.groups.assign(groups.begin(), groups.end());
    return 0;
}

bool local_peer_admitted(const local_peer& peer, const char* group)
{
    if (peer.uid == 0 || peer.uid == ::getuid() || peer.uid == ::geteuid())
        return true;
    gid_t gid;
    if (!group_gid(group, gid))
        return false;
    if (peer.gid == gid)
        return true;
    for (uint32_t g : peer.groups)
        if (g == gid)
            return true;
    return false;
}

std::string local_user_name(uint32_t uid)
{
    std::vector<char> buf(16384);
    struct passwd pw, *found = nullptr;
    if (getpwuid_r(uid_t(uid), &pw, buf.data(), buf.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

int local_connect(const std::string& path, int& fd)
{
    sockaddr_un addr;
    if (int err = make_addr(path, addr))
        return err;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        fd = -1;
        return err;
    }
    return 0;
}
