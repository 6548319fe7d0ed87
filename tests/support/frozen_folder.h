#pragma once

// A folder of the test's made immutable for as long as the object lives
// (or until thaw): no file can be made, replaced, renamed or removed in it,
// so every save into it fails as on a full disk, while files already open
// there can still be written. Root, which the tests run as, passes over
// file modes but not this flag. ok() is false where the file system takes
// no such flag; the test then skips. Header only.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

class frozen_folder {
public:
    explicit frozen_folder(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY))
    {
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
            int frozen = flags_ | FS_IMMUTABLE_FL;
            ok_ = ioctl(fd_, FS_IOC_SETFLAGS, &frozen) == 0;
        }
    }
    ~frozen_folder() { thaw(); }
    frozen_folder(const frozen_folder&) = delete;
    frozen_folder& operator=(const frozen_folder&) = delete;

    bool ok() const { return ok_; }
    // The folder takes files again; again: nothing.
    void thaw()
    {
        if (ok_)
            ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        ok_ = false;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    int flags_ = 0;
    bool ok_ = false;
};
