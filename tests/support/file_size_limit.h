#pragma once

// The process's file size limit lowered to `bytes` for as long as the
// object lives: a write that would take a regular file past it fails
// (EFBIG), as a write to a full disk does, for root too, with no mount and
// no capability. For a save that must fail while the file it replaces
// still reads (a folder in its place would not read). SIGXFSZ, which the
// kernel sends with each such failure and which would end the process, is
// ignored meanwhile. Both are the whole process's: keep the object's life
// to the step under test, since the test's own log and output files are
// held to the limit too. The old limit and handler come back at the end.
// Header only.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

class file_size_limit {
public:
    explicit file_size_limit(size_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0 || sigaction(SIGXFSZ, &ignore, &old_action_) != 0)
            return;
        ignoring_ = true;
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~file_size_limit()
    {
        if (ok_)
            setrlimit(RLIMIT_FSIZE, &old_);
        if (ignoring_)
            sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

    bool ok() const { return ok_; }

private:
    struct rlimit old_ = {};
    struct sigaction old_action_ = {};
    bool ignoring_ = false;
    bool ok_ = false;
};
