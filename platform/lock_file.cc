/*
 * Takes an exclusive flock by polling, since a blocking flock has no time limit. The open
 * descriptor is the lock: acquire stores it in fd_ only on success, and release closes it. The
 * file itself stays on disk.
 */
#include "platform/lock_file.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"

lock_file::~lock_file() { release(); }

bool lock_file::acquire(const std::string& path, uint32_t timeout_ms, const std::string& holder,
                        std::string* holder_found)
{
    release();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        os_mkdirs(path.substr(0, slash), 0755);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Checked after a failed try, so a timeout of 0 still makes one attempt. Errors other than
        // a held lock or an interruption end the wait at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            if (holder_found) {
                char buf[256];
                ssize_t n = pread(fd, buf, sizeof buf, 0);
                holder_found->assign(buf, n > 0 ? size_t(n) : 0);
            }
            close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Emptied first so that a shorter name leaves no tail of the previous holder's.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, holder.data(), holder.size(), 0) != ssize_t(holder.size())) {
        // The name is for the curious; the lock itself is held.
    }
    fd_ = fd;
    return true;
}

void lock_file::release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}
