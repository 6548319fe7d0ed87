#pragma once

// Test helper: a small tmpfs on a folder of the test's, filled to its last
// page so that every save into it fails as on a full disk (ENOSPC), and
// freed again. Unlike a folder's immutable flag, it needs no capability
// that a container may lack, only root's right to make a mount namespace,
// which the tests' network namespaces need as well.
//
// A mount must never reach the host's mount table, nor outlive its test:
// so a test that mounts one first calls tmpfs_disk_namespace(), which runs
// that one test again in a child of the test program, inside a mount
// namespace of its own whose mounts propagate nowhere and which goes with
// the child. Everything the child starts (an engine program, `ip netns
// exec`) sees the disk; the test program's other tests and threads never
// do. (A thread that enters a namespace of its own instead would leave the
// program's later tests in it, and the program's other threads, such as an
// engine's, would not see the disk.) Header only.
//
//     TEST(..., ...)
//     {
//         if (!tmpfs_disk_namespace())
//             return;
//         tmpfs_disk disk(folder);
//         ASSERT_TRUE(disk.ok()) << disk.why();
//         ...

#include "support/child_process.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Names the mount namespace that the child was started from.
inline constexpr const char* tmpfs_disk_flag = "TARNELL_TMPFS_DISK";

// The mount namespace of process `pid` ("self": this one), as
// "mnt:[4026531841]"; empty when unknown.
inline std::string tmpfs_disk_namespace_of(const std::string& pid)
{
    char link[64];
    ssize_t len = readlink(("/proc/" + pid + "/ns/mnt").c_str(), link, sizeof link - 1);
    return len > 0 ? std::string(link, size_t(len)) : std::string();
}

// True in the child that tmpfs_disk_namespace started: its parent, the
// run it was started from, is in the namespace that the flag names, and
// it is in another.
inline bool tmpfs_disk_inside()
{
    const char* from = getenv(tmpfs_disk_flag);
    const std::string own = tmpfs_disk_namespace_of("self");
    return from && *from && tmpfs_disk_namespace_of(std::to_string(getppid())) == from && own != from && !own.empty();
}

// True when this run of the current test is the child's, where it may
// mount a tmpfs_disk. Otherwise runs the current test again in the child,
// takes the child's result for this test (a failure with the child's
// output, or its skip), and returns false: the test then returns at once.
// Skips only where no mount namespace can be made (not root); as root, one
// that cannot be made is a failure.
inline bool tmpfs_disk_namespace(int limit_ms = 100000)
{
    if (tmpfs_disk_inside())
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (getenv(tmpfs_disk_flag)) {
        ADD_FAILURE() << "started as the child of a mount namespace's run, but not in a namespace of its own";
        return false;
    }
    if (geteuid() != 0) {
        [] { GTEST_SKIP() << "needs root for a mount namespace of its own"; }();
        return false;
    }
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0 || !test) {
        ADD_FAILURE() << "cannot run the test again";
        return false;
    }
    // GTEST_OUTPUT empty: the child must not write over the report that
    // this run writes.
    child_process child({"unshare", "--mount", "--propagation", "private", std::string(exe, size_t(len)),
                         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name(),
                         "--gtest_also_run_disabled_tests"},
                        {std::string(tmpfs_disk_flag) + "=" + tmpfs_disk_namespace_of("self"), "GTEST_OUTPUT="});
    const int code = child_process::exit_code(child.wait_exit(limit_ms));
    const std::string& out = child.output();
    if (code == 0 && out.find("[  PASSED  ] 1 test.") != std::string::npos)
        return false;
    if (code == 0 && out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        [&] { GTEST_SKIP() << "skipped in its mount namespace:\n" << out; }();
        return false;
    }
    ADD_FAILURE() << "the run in a mount namespace of its own " << (code < 0 ? "did not end" : "failed")
                  << ":\n" << out;
    return false;
}

class tmpfs_disk {
public:
    // Mounts a tmpfs of `kib` KiB, owner-only, on `folder`, which must
    // exist and whose files it hides until it goes; only in the child of
    // tmpfs_disk_namespace.
    explicit tmpfs_disk(const std::string& folder, size_t kib = 256) : folder_(folder)
    {
        if (!tmpfs_disk_inside()) {
            why_ = "not in a mount namespace of its own (tmpfs_disk_namespace)";
            return;
        }
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
        ok_ = mount("tarnell-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!ok_)
            why_ = "tmpfs on " + folder + ": " + strerror(errno);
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
    const std::string& why() const { return why_; }

    // Fills the disk with one-page files until one does not fit, then
    // frees `pages_left` of them again; false when fewer than that and one
    // more fitted.
    bool fill(int pages_left = 0)
    {
        const std::string page(4096, 'f');
        for (;; fills_++) {
            const std::string name = fill_name(fills_);
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            bool whole = fd >= 0 && write(fd, page.data(), page.size()) == ssize_t(page.size());
            whole = fd >= 0 && close(fd) == 0 && whole;
            if (!whole) {
                unlink(name.c_str());
                break;
            }
        }
        if (fills_ <= pages_left)
            return false;
        for (int i = 0; i < pages_left; i++)
            unlink(fill_name(--fills_).c_str());
        return true;
    }

    // Takes the filling away: the disk takes files again.
    void free()
    {
        for (; fills_ > 0; fills_--)
            unlink(fill_name(fills_ - 1).c_str());
    }

private:
    std::string fill_name(int n) const { return folder_ + "/.tmpfs-disk-fill" + std::to_string(n); }

    std::string folder_;
    std::string why_;
    bool ok_ = false;
    int fills_ = 0;
};
