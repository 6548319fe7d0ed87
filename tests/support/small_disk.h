#pragma once

// A small file system of the test's own on a folder (a tmpfs of a given
// size), for the saves that must fail as on a full disk: fill() takes every
// page, so no file can be written there, and empty() gives them back. The
// calling thread first enters a mount namespace of its own, a copy of the
// host's whose mounts propagate nowhere, so the host never sees the disk;
// the programs that thread starts afterwards see it, as the engine program
// must. The disk is unmounted when the object goes; the thread stays in
// its namespace, which is the host's again without it. Needs root with the
// right to make mount namespaces, as the tests' network namespaces do, but
// not the capability to set a folder's immutable flag, which a container
// may lack. ok() is false without it; why() says why.

#include <string>

class small_disk {
public:
    // Mounts a disk of `bytes` on `folder`, which must exist; what the
    // folder holds is hidden while the disk is there.
    small_disk(const std::string& folder, size_t bytes);
    ~small_disk();
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Writes filler files until no page is left; false when not even one
    // fitted (the disk was full already, or is not there).
    bool fill();
    // Removes the filler files.
    void empty();

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
    int fillers_ = 0;
};
