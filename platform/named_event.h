#pragma once

// The user interface's named events and its single-instance lock. Windows
// names them in a session-wide name space; here they are files in a folder
// of the user's own, <runtime folder>/tarnell-2-ui (0700, owner and mode
// checked), so only the user and root can reach them.
//
// A named event is an AF_UNIX datagram socket bound by whoever creates it:
// signalling sends one byte and fails when nobody created it; the socket
// being readable means signalled; reset drains it. A socket file that
// nobody holds any more (its creator died) is rebound; any other file in
// its place stays. Closing removes the socket file only while it is still
// the one this event bound.

#include <cstdint>
#include <string>

// The folder, created when missing, in the user's runtime folder:
// $XDG_RUNTIME_DIR when that is a folder of this user that others cannot
// write, else logind's per-user folder ($TARNELL_ROOT/run/user/<uid>) when
// that is one (a shell after `su` has no XDG_RUNTIME_DIR, or the other
// user's). "" (errno set, `why` saying what was tried and what is wrong)
// when there is no such runtime folder, or the folder cannot be made or is
// not a 0700 folder of this user. An installer running as root signals a
// user's event by its path in that user's logind folder.
std::string ui_named_dir(std::string* why = nullptr);

// The runtime folder that ui_named_dir makes its folder in, as it chooses
// it; "" (with `why`) when there is none. Nothing is made.
std::string ui_runtime_dir(std::string* why = nullptr);

// The path of a name inside `dir`: "" when the name is empty, ".", "..",
// holds a "/" or a zero byte, so no name from the settings leaves the folder.
std::string ui_named_path(const std::string& dir, const std::string& name);

class named_event {
public:
    named_event() = default;
    ~named_event();
    named_event(const named_event&) = delete;
    named_event& operator=(const named_event&) = delete;

    // Binds the socket at `path` (mode 0600). A stale socket file is
    // replaced; 0, or an errno value (EADDRINUSE: a live creator holds it,
    // or something other than a socket is there).
    int create(const std::string& path);
    void close();
    // Readable means signalled; for the event loop to watch.
    int fd() const { return fd_; }
    bool is_set() const;
    void reset();

    // Sends the one byte; 0, or an errno value (ENOENT, ECONNREFUSED: no
    // creator).
    static int signal(const std::string& path);

private:
    int fd_ = -1;
    std::string path_;
    // The socket file that the bind made, told apart from one that another
    // creator bound in its place after it was taken away.
    uint64_t dev_ = 0;
    uint64_t ino_ = 0;
};

// The single-instance lock: flock(LOCK_EX|LOCK_NB) on a file, held until
// release or exit.
class instance_lock {
public:
    enum class result { taken, held_elsewhere, failed };
    instance_lock() = default;
    ~instance_lock() { release(); }
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    result acquire(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
