#pragma once

// A log file that stays open between writes, so that a process that has run
// out of descriptors can still say so in its log, and that moves itself
// aside at a size: every 16th write checks the file's size and, at the
// rotate size, renames it to its name with ".old" appended (replacing an
// older one); the next write opens a new file. The file is opened for
// appending, created 0600, and a link in its place is refused
// (os_fopen_log). Every write reaches the file before it returns, unless
// its writer says that the rest of its line follows at once (a line's time
// prefix): then the two go out in one system call.
//
// Not locked: the owner's log lock serialises every call. The engine's log
// sink and the user interface's log use it, and the history below.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

class log_file {
public:
    log_file() = default;
    ~log_file() { close(); }
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;

    // The file and the rotate size; another file (or none, "") closes the
    // open one.
    void configure(const std::string& path, uint64_t rotate_bytes);
    void close();
    // Closes the file and removes it when this log's own open created it
    // and it is still that file: a file found there (an earlier run's log,
    // or one that came meanwhile) stays. The next write opens a new file.
    // True when it removed one.
    bool remove_own();

    void write(const char* text, bool flush = true);
    void write_v(const char* format, va_list args);
    bool is_open() const { return f_ != nullptr; }

private:
    // The open file, opened when needed; null when it cannot be.
    FILE* file();
    void after_write(bool flush);

    FILE* f_ = nullptr;
    std::string path_;
    uint64_t rotate_ = 4 << 20;
    // Process-wide in effect: one per log, counting every write to it.
    uint32_t writes_ = 0;
    // The identity of the file that this log's open created, if it did.
    bool made_ = false;
    uint64_t made_dev_ = 0;
    uint64_t made_ino_ = 0;
};

// The last writes of a log sink, for the crash log. Written under the log
// lock; read by the crash handler without it (the failing thread may hold
// the lock), which is why it is plain fixed arrays that never move.
class log_history {
public:
    static constexpr uint32_t capacity = 64;
    static constexpr uint32_t line_size = 256;

    // Keeps text (cut to 255 characters) as the newest entry, replacing the
    // oldest once `capacity` are kept.
    void add(const char* text);
    uint32_t size() const { return count_; }
    // Entry i counted from the oldest (0) to the newest (size() - 1).
    const char* entry(uint32_t i) const;

private:
    char lines_[capacity][line_size] = {};
    uint32_t oldest_ = 0;
    uint32_t count_ = 0;
};

// Writes "[log history]" and the kept entries, oldest first, to a crash log
// with crash_log_put (safe inside the crash handler), ending on a new line.
void log_history_write(int fd, const log_history& h);
