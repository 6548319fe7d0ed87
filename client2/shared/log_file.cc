/*
 * Appends text to a file opened on first use and keeps recent entries in a ring. Both write paths
 * get the stream from one opener and finish in one routine that flushes and, now and then,
 * rotates. Closing nulls the stream, so after a rotation or removal the next write opens the path
 * again. The device and inode noted at opening help decide whether the file may be removed later.
 */
#include "client2/shared/log_file.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crash_log.h"
#include "platform/file.h"

void log_file::configure(const std::string& path, uint64_t rotate_bytes)
{
    // Set before the early return, so a new size applies to a file that is already open too.
    rotate_ = rotate_bytes;
    if (path == path_)
        return;
    close();
    path_ = path;
    made_ = false;
}

void log_file::close()
{
    if (f_)
        fclose(f_);
    f_ = nullptr;
}

FILE* log_file::file()
{
    if (f_ || path_.empty())
        return f_;
    bool created = false;
    f_ = os_fopen_log(path_, &created);
    struct stat st;
    if (f_ && fstat(fileno(f_), &st) == 0) {
        // Opened again after a close, the file made here is still ours.
        const bool same = uint64_t(st.st_dev) == made_dev_ && uint64_t(st.st_ino) == made_ino_;
        // Ownership survives a reopen only when the same device and inode come back; a file merely
        // found there leaves it false.
        made_ = created || (made_ && same);
        made_dev_ = uint64_t(st.st_dev);
        made_ino_ = uint64_t(st.st_ino);
    }
    return f_;
}

bool log_file::remove_own()
{
    close();
    if (!made_)
        return false;
    made_ = false;
    // By name, so only while the name still leads to the file made here
    // (never through a link).
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != made_dev_ ||
        uint64_t(st.st_ino) != made_ino_)
        return false;
    return unlink(path_.c_str()) == 0;
}

void log_file::write(const char* text, bool flush)
{
    if (FILE* f = file()) {
        fputs(text, f);
        after_write(flush);
    }
}

void log_file::write_v(const char* format, va_list args)
{
    if (FILE* f = file()) {
        vfprintf(f, format, args);
        after_write(true);
    }
}

void log_file::after_write(bool flush)
{
    if (flush)
        fflush(f_);
    if (++writes_ % 16 != 0)
        return;
    long size = ftell(f_);
    // A size that cannot be read counts as too large: the file moves aside.
    if (size >= 0 && uint64_t(size) < rotate_)
        return;
    rename(path_.c_str(), (path_ + ".old").c_str());
    close();
}

void log_history::add(const char* text)
{
    uint32_t slot;
    if (count_ < capacity) {
        slot = count_++;
    } else {
        // When full, the 65th entry takes slot 0 and the oldest becomes slot 1; entry(63) then
        // maps to (1 + 63) % 64 = 0, the newest.
        slot = oldest_;
        oldest_ = (oldest_ + 1) % capacity;
    }
    size_t n = strnlen(text, line_size - 1);
    memcpy(lines_[slot], text, n);
    lines_[slot][n] = 0;
}

const char* log_history::entry(uint32_t i) const
{
    if (i >= count_)
        return "";
    return lines_[(oldest_ + i) % capacity];
}

void log_history_write(int fd, const log_history& h)
{
    crash_log_put(fd, "[log history]\n");
    const char* last = nullptr;
    for (uint32_t i = 0; i < h.size(); ++i) {
        const char* line = h.entry(i);
        if (!line || !*line)
            continue;
        crash_log_put(fd, line);
        last = line;
    }
    if (last && last[std::strlen(last) - 1] != '\n')
        crash_log_put(fd, "\n");
}
