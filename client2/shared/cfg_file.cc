#include "client2/shared/cfg_file.h"

#include "client2/shared/cfg_text.h"
#include "common/log.h"
#include "platform/file.h"

#include <cstdio>

namespace {

// Size of an open file; -1 when it cannot be read.
long file_size(FILE* f)
{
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

bool cfg_load(const std::string& name, std::string& out)
{
    const std::string path = interrupted_save(name) ? name + ".bak" : name;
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

bool cfg_save(const std::string& name, const std::string& text)
{
    const std::string marker_path = name + ".updating";
    FILE* marker = os_fopen(marker_path, "wb");
    if (!marker) {
        log_printf("cfg: cannot create [%s]\n", marker_path.c_str());
        return false;
    }
    os_fsync(marker);
    if (!os_write_file(name, text.data(), text.size())) {
        log_printf("cfg: cannot write [%s]\n", name.c_str());
        fclose(marker);
        return false;
    }
    static const char done[] = "updated";
    fwrite(done, 1, sizeof done - 1, marker);
    os_fsync(marker);
    // The file is complete now; the backup only serves a later save that
    // stops half-way, so its result does not count. It is replaced whole:
    // written in place, a backup that does not fit (a full disk) would be
    // cut short, and the next interrupted save would fall back to that.
    os_replace_file(name + ".bak", text.data(), text.size());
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
