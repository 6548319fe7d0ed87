#include "client2/engine/store/chat_log.h"

#include "client2/engine/store/peer_files.h"
#include "client2/shared/cfg_escape.h"
#include "common/log.h"
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// One line at a time with its end, whatever its length; the position after
// the line is where the next call reads.
class line_reader {
public:
    explicit line_reader(FILE* f) : f_(f) {}
    ~line_reader() { std::free(buf_); }
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    // False at the end of the file.
    bool next(std::string& line)
    {
        ssize_t n = getline(&buf_, &cap_, f_);
        if (n <= 0)
            return false;
        line.assign(buf_, static_cast<size_t>(n));
        return true;
    }

private:
    FILE* f_;
    char* buf_ = nullptr;
    size_t cap_ = 0;
};

// Digits at `at`, after optional blanks; at most nine, so the value fits.
bool number(const std::string& s, size_t& at, int& out)
{
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        at++;
    size_t first = at;
    int v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - first < 9)
        v = v * 10 + (s[at++] - '0');
    if (at == first)
        return false;
    out = v;
    return true;
}

bool literal(const std::string& s, size_t& at, char c)
{
    if (at >= s.size() || s[at] != c)
        return false;
    at++;
    return true;
}

// The time stamp "yy/mm/dd hh:mm:ss," at the start of a line: the local
// time as seconds since 1970, and `at` after the comma.
bool time_stamp(const std::string& s, size_t& at, uint32_t& time)
{
    int v[6];
    at = 0;
    if (!number(s, at, v[0]) || !literal(s, at, '/') || !number(s, at, v[1]) || !literal(s, at, '/')
        || !number(s, at, v[2]) || !literal(s, at, ' ') || !number(s, at, v[3]) || !literal(s, at, ':')
        || !number(s, at, v[4]) || !literal(s, at, ':') || !number(s, at, v[5]) || !literal(s, at, ','))
        return false;
    std::tm tm{};
    tm.tm_year = v[0] + 2000 - 1900;
    tm.tm_mon = v[1] - 1;
    tm.tm_mday = v[2];
    tm.tm_hour = v[3];
    tm.tm_min = v[4];
    tm.tm_sec = v[5];
    tm.tm_isdst = -1; // the system decides whether daylight saving applied then
    time = static_cast<uint32_t>(std::mktime(&tm));
    return true;
}

// The message of one line; false for a line that holds none.
bool parse_line(std::string line, bool network, chat_log_entry& e)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    size_t at = 0;
    if (!time_stamp(line, at, e.msg.time) || at >= line.size())
        return false;
    e.direction = static_cast<uint8_t>(line[at++]);
    if (at < line.size())
        at++; // the comma after the direction
    e.msg.from.clear();
    if (network) {
        size_t end = at;
        while (end < line.size() && line[end] != ',')
            end += line[end] == '\\' ? 2 : 1;
        if (end >= line.size())
            return false;
        e.msg.from = line.substr(at, end - at);
        cfg_unescape(e.msg.from);
        at = end + 1;
    }
    e.msg.text = line.substr(at);
    cfg_unescape(e.msg.text);
    return true;
}

// The next message of the log; false at the end of the file.
bool next_entry(line_reader& in, bool network, chat_log_entry& e)
{
    std::string line;
    while (in.next(line))
        if (parse_line(line, network, e))
            return true;
    return false;
}

} // namespace

bool im_log_path(const engine_config& cfg, bool network, const std::string& id, std::string& path)
{
    if (cfg.chat_path.empty())
        return false;
    if (!id_is_file_name(id)) {
        log_printf("ses: id refused for a chat log\n");
        return false;
    }
    path = cfg.chat_path + (network ? "/net-" : "/peer-") + id + ".log";
    return true;
}

void im_log_write(const engine_config& cfg, uint32_t time, char direction, const std::string& text,
                  const std::string& peer_id, const std::string& net_id)
{
    if (!cfg.chat_log)
        return;
    const bool network = !net_id.empty();
    std::string path;
    if (!im_log_path(cfg, network, network ? net_id : peer_id, path))
        return;
    if (!os_mkdirs(cfg.chat_path)) {
        log_printf("create_folder() failed with error: %d\n", errno);
        return;
    }
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "%02d/%02d/%02d %02d:%02d:%02d,%c,", tm.tm_year + 1900 - 2000, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, direction);
    std::string line = head;
    if (network)
        line += cfg_escape(peer_id) + ",";
    line += cfg_escape(text);
    line += '\n';

    FILE* f = os_fopen(path, "ab");
    if (!ASSERT(f))
        return;
    std::fseek(f, 0, SEEK_END);
    if (std::ftell(f) == 0)
        std::fwrite("\xef\xbb\xbf", 1, 3, f);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

bool im_log_load(const engine_config& cfg, bool network, const std::string& id, uint32_t skip, uint32_t count,
                 uint32_t& offset, std::vector<chat_log_entry>& entries, int* error)
{
    int why = 0;
    int& err = error ? *error : why;
    std::string path;
    if (!im_log_path(cfg, network, id, path)) {
        err = cfg.chat_path.empty() ? ENOENT : EINVAL;
        return false;
    }
    FILE* f = os_fopen(path, "rb");
    if (!f) {
        err = errno;
        return false;
    }
    int read_error = 0;
    {
        line_reader in(f);
        chat_log_entry e;
        errno = 0;
        if (offset == 0) {
            unsigned char mark[3];
            if (std::fread(mark, 1, 3, f) != 3 || mark[0] != 0xef || mark[1] != 0xbb || mark[2] != 0xbf)
                std::rewind(f);
            for (uint32_t i = 0; i < skip && next_entry(in, network, e); i++) {
            }
        } else {
            std::fseek(f, static_cast<long>(offset), SEEK_SET);
        }
        for (uint32_t i = 0; i < count && next_entry(in, network, e); i++)
            entries.push_back(e);
        // A log that opens but does not read (a folder in its place, an
        // I/O error) is a failure, not an empty log.
        if (std::ferror(f))
            read_error = errno ? errno : EIO;
        long pos = std::ftell(f);
        if (pos >= 0)
            offset = static_cast<uint32_t>(pos);
    }
    std::fclose(f);
    if (read_error) {
        entries.clear();
        err = read_error;
        return false;
    }
    return true;
}
