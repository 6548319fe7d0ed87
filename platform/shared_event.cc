/*
 * Carries an event over one of two kernel objects: a semaphore in sem_ or an eventfd in fd_. Each
 * call that obtains one starts with close(), so at most one of them is held, and set() and wait()
 * choose their branch by testing sem_ first. Both objects count, so a set() that comes before the
 * wait() is not lost. A failed attempt to obtain one leaves the object empty and the reason in
 * err_.
 */
#include "platform/shared_event.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

sem_t* as_sem(void* p) { return static_cast<sem_t*>(p); }

// glibc keeps a named semaphore in /dev/shm as "sem." and the name without
// its leading slash.
bool owned_privately(const std::string& name)
{
    // For "/abc" this gives "/dev/shm/sem.abc".
    std::string path = "/dev/shm/sem." + name.substr(1);
    struct stat st;
    // lstat does not follow a symbolic link, so a link of that name fails the S_ISREG test
    // whatever it points to.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

shared_event::~shared_event() { close(); }

shared_event::made shared_event::create(const std::string& name)
{
    close();
    // One character must follow the slash; owned_privately() also relies on a non-empty name when
    // it cuts off the first character.
    if (name.size() < 2 || name[0] != '/') {
        err_ = EINVAL;
        return made::failed;
    }
    // 0600: a umask can only narrow it, and nobody else may read or set it.
    sem_t* s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (s != SEM_FAILED) {
        sem_ = s;
        return made::created;
    }
    err_ = errno;
    if (err_ != EEXIST)
        return made::failed;
    // Somebody else's object of that name (another user guessing our pid)
    // would let them read or forge what we hand over: not used.
    if (!owned_privately(name)) {
        err_ = EACCES;
        return made::failed;
    }
    s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) {
        err_ = errno;
        return made::failed;
    }
    sem_ = s;
    return made::existed;
}

bool shared_event::create_unnamed()
{
    close();
    fd_ = eventfd(0, EFD_CLOEXEC);
    if (fd_ < 0) {
        err_ = errno;
        return false;
    }
    return true;
}

bool shared_event::open(const std::string& name)
{
    close();
    sem_t* s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) {
        err_ = errno;
        return false;
    }
    sem_ = s;
    return true;
}

bool shared_event::adopt(int fd)
{
    close();
    // Anything but an eventfd would make set() and wait() mean something
    // else; the watchdog is told the number on its command line.
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
        err_ = EBADF;
        return false;
    }
    char link[64], target[64] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating zero, so the comparison uses the length it returned.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)) != "anon_inode:[eventfd]") {
        err_ = EINVAL;
        return false;
    }
    // A descriptor that came through an exec had close-on-exec off; it is set so that programs
    // started from here do not get it in turn.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
    return true;
}

bool shared_event::set()
{
    if (sem_)
        return sem_post(as_sem(sem_)) == 0;
    if (fd_ >= 0) {
        uint64_t one = 1;
        for (;;) {
            // Adds 1 to the eventfd's counter, which takes its values as 8 bytes.
            ssize_t n = write(fd_, &one, sizeof one);
            if (n == static_cast<ssize_t>(sizeof one))
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }
    return false;
}

int shared_event::wait(int timeout_ms)
{
    if (sem_) {
        // sem_timedwait wants an absolute CLOCK_REALTIME time, so a retry after EINTR keeps the
        // same deadline. With 2500 ms at 10 s 700000000 ns the sums are 12 s and 1200000000 ns,
        // which the carry turns into 13 s 200000000 ns; tv_nsec must stay below 1000000000.
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += timeout_ms / 1000;
        until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000;
        }
        for (;;) {
            if (sem_timedwait(as_sem(sem_), &until) == 0)
                return 1;
            if (errno == EINTR)
                continue;
            if (errno == ETIMEDOUT)
                return 0;
            err_ = errno;
            return -1;
        }
    }
    if (fd_ < 0)
        return -1;
    pollfd p = {fd_, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        err_ = errno;
        return -1;
    }
    if (r == 0)
        return 0;
    uint64_t v;
    // Reading sets the counter back to 0, so several set() calls before it count as one event. A
    // semaphore instead lets one wait() through for each post.
    ssize_t n = read(fd_, &v, sizeof v);
    (void)n;
    return 1;
}

void shared_event::close()
{
    if (sem_)
        sem_close(as_sem(sem_));
    sem_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool shared_event::unlink(const std::string& name) { return sem_unlink(name.c_str()) == 0 || errno == ENOENT; }
