#pragma once

// Test helper: a small tmpfs on a folder of the test's, filled to its last
// page so that every save into it fails as on a full disk (ENOSPC), and
// freed again. A mount must not reach the host's own mount table, so the
// tests that use one run in a child of the test program inside a mount
// namespace of its own, which goes with the child: one test of the program
// calls tmpfs_disk_rerun with their names, and they skip anywhere else
// (tmpfs_disk_inside). Root only. Header only.

#include "support/child_process.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline constexpr const char* tmpfs_disk_flag = "TARNELL_TMPFS_DISK";

// This run is the child that tmpfs_disk_rerun started.
inline bool tmpfs_disk_inside() { return getenv(tmpfs_disk_flag) != nullptr; }

// Whether this process may run tests in a mount namespace of their own
// (root, with unshare).
inline bool tmpfs_disk_possible()
{
    return geteuid() == 0 && child_process::exit_code(run_child({"unshare", "--mount", "true"})) == 0;
}

// Runs this test program again, in a mount namespace of its own, with the
// tests that the gtest filter names; its exit code (-1 when it died or
// could not start).
inline int tmpfs_disk_rerun(const std::string& filter)
{
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0)
        return -1;
    return child_process::exit_code(run_child({"unshare", "--mount", "--propagation", "private", "env",
                                               std::string(tmpfs_disk_flag) + "=1", std::string(exe, size_t(len)),
                                               "--gtest_filter=" + filter}));
}

class tmpfs_disk {
public:
    // Mounts a tmpfs of `kib` KiB, owner-only, on `folder`, whose files it
    // hides until it goes.
    explicit tmpfs_disk(const std::string& folder, size_t kib = 256)
        : folder_(folder),
          ok_(mount("tarnell-test", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k,mode=0700").c_str())
              == 0)
    {
    }
    ~tmpfs_disk()
    {
        // Detached: a file that the code under test still holds open
        // there must not keep the mount.
        if (ok_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    tmpfs_disk(const tmpfs_disk&) = delete;
    tmpfs_disk& operator=(const tmpfs_disk&) = delete;

    bool ok() const { return ok_; }

    // Fills the disk with one-page files until one does not fit; false when
    // not even one did.
    bool fill()
    {
        const std::string page(4096, 'f');
        for (;; fills_++) {
            const std::string name = fill_name(fills_);
            FILE* f = fopen(name.c_str(), "wb");
            bool whole = f && fwrite(page.data(), 1, page.size(), f) == page.size();
            whole = f && fclose(f) == 0 && whole;
            if (!whole) {
                remove(name.c_str());
                return fills_ > 0;
            }
        }
    }

    // Takes the filling away: the disk takes files again.
    void free()
    {
        for (; fills_ > 0; fills_--)
            remove(fill_name(fills_ - 1).c_str());
    }

private:
    std::string fill_name(int n) const { return folder_ + "/fill" + std::to_string(n); }

    std::string folder_;
    bool ok_;
    int fills_ = 0;
};
