#include "platform/named_event.h"

#include "platform/paths.h"

#include <cerrno>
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

} // namespace

std::string ui_named_dir()
{
    std::string dir = xdg_runtime_dir() + "/tarnell-2-ui";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700) {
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
    ::close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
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
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno == EADDRINUSE && signal(path) == ECONNREFUSED) {
        // Its creator is gone: the file is all that is left.
        unlink(path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int err = rc == 0 ? 0 : errno;
    umask(old);
    if (err) {
        ::close(fd);
        return err;
    }
    fd_ = fd;
    path_ = path;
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
