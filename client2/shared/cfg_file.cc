#include "client2/shared/cfg_file.h"

#include "client2/shared/cfg_text.h"
#include "common/log.h"
#include "platform/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Size of an open file; -1 when it cannot be read. A folder opens too, and
// seeks to a size that no buffer can take, so only regular files count.
long file_size(FILE* f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (fseek(f, 0, SEEK_END) != 0)
        return -1;
    long n = ftell(f);
    if (fseek(f, 0, SEEK_SET) != 0)
        return -1;
    return n;
}

// An empty marker means the save that made it stopped before the file was
// complete. A marker that says "updated" (or none) means the file is whole.
bool interrupted_save(const std::string& name)
{
    FILE* f = os_fopen(name + ".updating", "rb");
    if (!f)
        return false;
    long n = file_size(f);
    fclose(f);
    return n == 0;
}

} // namespace

void (*cfg_save_step)(int step) = nullptr;

namespace {

void save_step(int step)
{
    if (cfg_save_step)
        cfg_save_step(step);
}

bool load_one(const std::string& path, std::string& out)
{
    FILE* f = os_fopen(path, "rb");
    if (!f) {
        log_printf("cfg: cannot open [%s]\n", path.c_str());
        return false;
    }
    long n = file_size(f);
    if (n < 0) {
        log_printf("cfg: os_fsize(%s) failed\n", path.c_str());
        fclose(f);
        return false;
    }
    if (n == 0) {
        log_printf("cfg: [%s] is empty\n", path.c_str());
        fclose(f);
        return false;
    }
    std::string text(static_cast<size_t>(n), '\0');
    size_t got = fread(text.data(), 1, text.size(), f);
    fclose(f);
    if (got != text.size()) {
        log_printf("cfg: cannot read [%s]\n", path.c_str());
        return false;
    }
    out = std::move(text);
    return true;
}

} // namespace

bool cfg_load(const std::string& name, std::string& out)
{
    if (!interrupted_save(name))
        return load_one(name, out);
    // The file itself is never cut short (a save replaces it whole), so a
    // backup that is missing or unreadable, as after a first save that
    // stopped half-way, leaves the file to read.
    return load_one(name + ".bak", out) || load_one(name, out);
}

bool cfg_save(const std::string& name, const std::string& text)
{
    const std::string marker_path = name + ".updating";
    FILE* marker = os_fopen(marker_path, "wb");
    if (!marker) {
        const int err = errno;
        log_printf("cfg: cannot create [%s]\n", marker_path.c_str());
        errno = err;
        return false;
    }
    os_fsync(marker);
    save_step(1);
    // Never written in place: a new owner-only file takes the old one's
    // place in one step, so the old text stays whole until the new one is
    // on disk (a crash or a full disk mid-write loses nothing), and a file
    // that someone made readable to others does not stay so.
    if (!os_replace_file(name, text.data(), text.size())) {
        const int err = errno;
        log_printf("cfg: cannot write [%s]: %s\n", name.c_str(), strerror(err));
        fclose(marker);
        errno = err;
        return false;
    }
    save_step(2);
    static const char done[] = "updated";
    fwrite(done, 1, sizeof done - 1, marker);
    os_fsync(marker);
    save_step(3);
    // The file is complete now; the backup only serves a later save that
    // stops half-way, so its result does not count. It is replaced whole
    // too: a backup cut short (a full disk) would be what such a load reads.
    os_replace_file(name + ".bak", text.data(), text.size());
    save_step(4);
    fclose(marker);
    os_remove(marker_path);
    return true;
}

bool cfg_file_load(const std::string& name, cfg_table& table)
{
    std::string text;
    if (!cfg_load(name, text))
        return false;
    return cfg_parse_text(text, table);
}

bool cfg_file_save(const std::string& name, const cfg_table& table)
{
    std::string text;
    cfg_format_text(text, table);
    return cfg_save(name, text);
}
