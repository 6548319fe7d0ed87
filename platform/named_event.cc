#include "platform/named_event.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool make_addr(const std::string& path, sockaddr_un& a)
{
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(a.sun_path, path.data(), path.size());
    return true;
}

// A socket file that nobody is bound to any more. Anything else in its place
// (a file, a link, a folder) is not this program's to remove: a send to a
// plain file is refused just as one to a dead socket.
bool stale_socket(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && named_event::signal(path) == ECONNREFUSED;
}

} // namespace

namespace {

// A folder of this user that nobody else may write to; else false with the
// reason.
bool own_folder(const std::string& dir, std::string& why)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = dir + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " +
              std::to_string(geteuid()) + ")";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = dir + " is writable by others";
        return false;
    }
    return true;
}

// $XDG_RUNTIME_DIR when it is the user's own; else logind's folder for the
// user, where an installer looks for the user's events too. A shell after
// `su` has none, or the other user's.
std::string runtime_folder(std::string& why)
{
    const char* env = getenv("XDG_RUNTIME_DIR");
    std::string tried;
    if (env && *env == '/') {
        if (own_folder(env, why))
            return env;
        tried = "XDG_RUNTIME_DIR=" + why + "; ";
    } else {
        tried = "XDG_RUNTIME_DIR is not set; ";
    }
    const std::string logind = root_path("/run/user/" + std::to_string(geteuid()));
    if (own_folder(logind, why))
        return logind;
    why = "no runtime folder: " + tried + why;
    return {};
}

} // namespace

std::string ui_runtime_dir(std::string* why)
{
    std::string reason;
    std::string base = runtime_folder(reason);
    if (base.empty()) {
        if (why)
            *why = reason;
        errno = ENOENT;
    }
    return base;
}

std::string ui_named_dir(std::string* why)
{
    std::string base = ui_runtime_dir(why);
    if (base.empty())
        return {};
    std::string dir = base + "/tarnell-2-ui";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = dir + ": " + strerror(errno);
        return {};
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 0777) != 0700) {
        if (why)
            *why = dir + " is not a private folder (0700) of this user";
        errno = EPERM;
        return {};
    }
    return dir;
}

std::string ui_named_path(const std::string& dir, const std::string& name)
{
    if (dir.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return dir + "/" + name;
}

named_event::~named_event() { close(); }

void named_event::close()
{
    if (fd_ < 0)
        return;
    // Removed while still bound, so that no other creator can have taken
    // the name over from a dead socket, and only while the name still leads
    // to this socket: another creator's, bound after this one's file was
    // taken away, stays.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && uint64_t(st.st_dev) == dev_ &&
        uint64_t(st.st_ino) == ino_)
        unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

int named_event::create(const std::string& path)
{
    close();
    sockaddr_un a;
    if (!make_addr(path, a))
        return errno;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    mode_t old = umask(0177);
    int err = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    if (err == EADDRINUSE && stale_socket(path)) {
        // Its creator is gone: the file is all that is left.
        unlink(path.c_str());
        err = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    }
    umask(old);
    struct stat st {};
    if (!err && lstat(path.c_str(), &st) != 0)
        err = errno;
    if (err) {
        ::close(fd);
        return err;
    }
    fd_ = fd;
    path_ = path;
    dev_ = uint64_t(st.st_dev);
    ino_ = uint64_t(st.st_ino);
    return 0;
}

bool named_event::is_set() const
{
    char c;
    return fd_ >= 0 && recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

void named_event::reset()
{
    char buf[64];
    while (fd_ >= 0 && recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
}

int named_event::signal(const std::string& path)
{
    sockaddr_un a;
    if (!make_addr(path, a))
        return errno;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    char one = 1;
    ssize_t n = sendto(fd, &one, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int err = n == 1 ? 0 : errno;
    // A full queue means signalled many times over: signalled all the same.
    if (err == EAGAIN)
        err = 0;
    ::close(fd);
    return err;
}

instance_lock::result instance_lock::acquire(const std::string& path)
{
    release();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return result::failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? result::held_elsewhere : result::failed;
    }
    fd_ = fd;
    return result::taken;
}

void instance_lock::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
