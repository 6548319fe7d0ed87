#include "client2/shared/log_file.h"

#include <cstring>

#include "platform/crash_log.h"
#include "platform/file.h"

void log_file::configure(const std::string& path, uint64_t rotate_bytes)
{
    rotate_ = rotate_bytes;
    if (path == path_)
        return;
    close();
    path_ = path;
}

void log_file::close()
{
    if (f_)
        fclose(f_);
    f_ = nullptr;
}

FILE* log_file::file()
{
    if (!f_ && !path_.empty())
        f_ = os_fopen_log(path_);
    return f_;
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
