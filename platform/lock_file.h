#pragma once

// An exclusive lock that programs take on a lock file (flock), with a wait
// of bounded length and the holder's name written into the file, so that a
// program that waits in vain can say who holds it. Released when the object
// goes (or its process ends).

#include <cstdint>
#include <string>

class lock_file {
public:
    lock_file() = default;
    ~lock_file();
    lock_file(const lock_file&) = delete;
    lock_file& operator=(const lock_file&) = delete;

    // Creates the file (0600, its folder 0755) when needed and waits at most
    // `timeout_ms` for the lock. On success writes `holder` into the file.
    // On a time-out `holder_found` gets the present holder's text. Any
    // thread; one lock per object.
    bool acquire(const std::string& path, uint32_t timeout_ms, const std::string& holder,
                 std::string* holder_found = nullptr);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
