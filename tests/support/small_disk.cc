#include "support/small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const filler_prefix = "/.small-disk-filler-";

} // namespace

small_disk::small_disk(const std::string& folder, size_t bytes) : folder_(folder)
{
    if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace: ") + strerror(errno);
        return;
    }
    // Without this the new namespace shares the host's mount events, and
    // the disk would appear on the host as well.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("mounts not made private: ") + strerror(errno);
        return;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tarnell-test", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = "tmpfs on " + folder_ + ": " + strerror(errno);
        return;
    }
    mounted_ = true;
}

small_disk::~small_disk()
{
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
}

bool small_disk::fill()
{
    if (!mounted_)
        return false;
    const std::string page(4096, 'f');
    int whole_pages = 0;
    for (;;) {
        std::string name = folder_ + filler_prefix + std::to_string(fillers_);
        FILE* f = fopen(name.c_str(), "wb");
        if (!f)
            break;
        ++fillers_;
        // Unbuffered, so that the page is written (or refused) here and not
        // when the file is closed.
        setvbuf(f, nullptr, _IONBF, 0);
        bool whole = fwrite(page.data(), 1, page.size(), f) == page.size();
        if (fclose(f) != 0 || !whole)
            break;
        ++whole_pages;
    }
    return whole_pages > 0;
}

void small_disk::empty()
{
    for (int i = 0; i < fillers_; ++i)
        remove((folder_ + filler_prefix + std::to_string(i)).c_str());
    fillers_ = 0;
}
