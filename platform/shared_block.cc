/*
 * Holds one shared mapping at a time together with its descriptor. Each way of getting a block
 * first drops the old one with close(), then obtains or receives a descriptor and ends in map(),
 * which alone fills data_, size_ and fd_. The descriptor passes to the object only when map()
 * succeeds; until then the failing path or the caller has to close it.
 */
#include "platform/shared_block.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

shared_block::~shared_block() { close(); }

bool shared_block::map(int fd, size_t size)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err_ = errno;
        return false;
    }
    // mmap would accept a length beyond the object's end, but touching pages past it raises
    // SIGBUS, so an object that is too short is refused here.
    if (static_cast<size_t>(st.st_size) < size) {
        err_ = EINVAL;
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        err_ = errno;
        return false;
    }
    data_ = p;
    size_ = size;
    fd_ = fd;
    return true;
}

shared_block::made shared_block::create(const std::string& name, size_t size)
{
    close();
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // ftruncate must come first: a new object has length 0, which map() would refuse.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !map(fd, size)) {
            if (!err_)
                err_ = errno;
            ::close(fd);
            // This call made the name, so it removes it again; left behind, it would make the next
            // create() run into EEXIST.
            shm_unlink(name.c_str());
            return made::failed;
        }
        return made::created;
    }
    err_ = errno;
    if (err_ != EEXIST)
        return made::failed;
    fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        err_ = errno;
        return made::failed;
    }
    // Another user's block of that name would let them read the crash
    // context of this process or feed it addresses: not used.
    struct stat st;
    // Tested on the open descriptor, so the object checked is the one mapped. Mode 0640 & 077
    // leaves 040 and is refused; 0600 leaves 0.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        err_ = EACCES;
        ::close(fd);
        return made::failed;
    }
    if (!map(fd, size)) {
        ::close(fd);
        return made::failed;
    }
    return made::existed;
}

bool shared_block::create_unnamed(size_t size)
{
    close();
    int fd = memfd_create("escort", MFD_CLOEXEC);
    if (fd < 0) {
        err_ = errno;
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !map(fd, size)) {
        if (!err_)
            err_ = errno;
        ::close(fd);
        return false;
    }
    return true;
}

bool shared_block::open(const std::string& name, size_t size)
{
    close();
    int fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        err_ = errno;
        return false;
    }
    if (!map(fd, size)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool shared_block::adopt(int fd, size_t size)
{
    close();
    if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        err_ = EBADF;
        return false;
    }
    // When map() fails, `fd` stays open and remains the caller's.
    return map(fd, size);
}

void shared_block::close()
{
    if (data_)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool shared_block::unlink(const std::string& name) { return shm_unlink(name.c_str()) == 0 || errno == ENOENT; }
