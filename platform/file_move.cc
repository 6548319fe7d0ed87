/*
 * Moves a file by trying the cheapest way first: a rename that refuses a taken name, then a hard
 * link where that flag is not supported, and a copy only when the error is EXDEV. The copy deletes
 * the original last, after its data and folder entry have been flushed.
 */
#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new or removed name reaches the disk only when its folder is flushed; failure here is not
// reported.
void sync_folder(const std::string& path)
{
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// write may take fewer bytes than asked, so the rest is sent again until n is 0.
bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int copy_then_unlink(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat st;
    if (fstat(in, &st) != 0) {
        int err = errno;
        close(in);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        close(in);
        return EINVAL;
    }
    // O_EXCL makes a taken name fail with EEXIST, so the later unlinks of `to` only hit the file
    // created here. The umask still applies to the mode.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        close(in);
        return err;
    }
    int err = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !write_all(out, buf, static_cast<size_t>(n)))) {
            err = errno ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    if (err == 0 && fsync(out) != 0)
        err = errno;
    // close can report a late write error; an earlier error is kept.
    if (close(out) != 0 && err == 0)
        err = errno;
    close(in);
    if (err != 0) {
        unlink(to.c_str());
        return err;
    }
    sync_folder(to);
    if (unlink(from.c_str()) != 0) {
        // Both copies must not stay: the caller still has the original.
        err = errno;
        unlink(to.c_str());
        return err;
    }
    sync_folder(from);
    return 0;
}

} // namespace

int os_move_file(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        sync_folder(to);
        return 0;
    }
    int err = errno;
    if (err == EINVAL) {
        // A file system without RENAME_NOREPLACE: a hard link fails as well
        // when the name is taken.
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            sync_folder(to);
            return 0;
        }
        err = errno;
    }
    if (err == EXDEV)
        return copy_then_unlink(from, to);
    return err;
}
