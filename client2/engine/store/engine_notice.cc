#include "client2/engine/store/engine_notice.h"

#include "common/log.h"
#include "platform/file.h"

#include <optional>

namespace {

constexpr const char* file_notice = "t2-engine-notice";

// One entry's place in the file's bytes.
struct entry {
    size_t start;
    size_t end;
    std::string id;
    std::string data;
};

// The file's bytes: nullopt when it is there but cannot be read whole
// (logged); empty when it is missing or empty.
std::optional<bytes> read_notices(const std::string& path)
{
    bytes data;
    if (os_read_file(path, data))
        return data;
    uint64_t size = 0;
    path_kind kind = os_path_kind(path, &size);
    if (kind == path_kind::missing || (kind == path_kind::file && size == 0))
        return bytes();
    log_printf("sta: cannot read file %s\n", path.c_str());
    return std::nullopt;
}

// Walks the entries up to the one of `net` or the first greater one.
// `at` is where the walk stopped (the end when every id is smaller) and
// `found` whether that entry is the one of `net`. False on damage (logged).
bool find_entry(const std::string& path, const bytes& data, const std::string& net, entry& at, bool& found)
{
    parser p(data);
    try {
        while (!p.at_end()) {
            at.start = p.pos();
            at.id = msg_get_string(p);
            at.data = msg_get_string(p);
            at.end = p.pos();
            int cmp = at.id.compare(net);
            if (cmp >= 0) {
                found = cmp == 0;
                return true;
            }
        }
    } catch (const parser::err&) {
        log_printf("sta: malformed file %s\n", path.c_str());
        return false;
    }
    at.start = at.end = data.size();
    found = false;
    return true;
}

void write_notices(const std::string& path, const bytes& data)
{
    bool ok = data.empty() ? os_remove(path) : os_replace_file(path, data.data(), data.size());
    if (!ok)
        log_printf("sta: cannot write file %s\n", path.c_str());
}

} // namespace

bool engine_notice_load(const engine_config& cfg, const std::string& net, uint32_t& revision, std::string& text)
{
    const std::string path = cfg.path(file_notice);
    bytes data;
    if (!os_read_file(path, data))
        return false;
    entry at;
    bool found = false;
    if (!find_entry(path, data, net, at, found) || !found)
        return false;
    try {
        parser p(at.data);
        msg_get_u8(p);
        uint32_t rev = msg_get_u32(p);
        std::string t = msg_get_string(p);
        p.expect_end();
        revision = rev;
        text = std::move(t);
        return true;
    } catch (const parser::err&) {
        log_printf("sta: malformed file %s\n", path.c_str());
        return false;
    }
}

void engine_notice_store(const engine_config& cfg, const std::string& net, uint32_t revision,
                         const std::string& text)
{
    const std::string path = cfg.path(file_notice);
    bytes entry_data;
    msg_put_u8(entry_data, 1);
    msg_put_u32(entry_data, revision);
    msg_put_string(entry_data, text);
    bytes new_entry;
    msg_put_string(new_entry, net);
    msg_put_string(new_entry, entry_data);

    std::optional<bytes> data = read_notices(path);
    entry at;
    bool found = false;
    if (!data || !find_entry(path, *data, net, at, found)) {
        log_printf("sta: notice of a network not stored\n");
        return;
    }
    if (found && at.data == entry_data)
        return;
    data->replace(at.start, found ? at.end - at.start : 0, new_entry);
    write_notices(path, *data);
}

void engine_notice_erase(const engine_config& cfg, const std::string& net)
{
    const std::string path = cfg.path(file_notice);
    std::optional<bytes> data = read_notices(path);
    entry at;
    bool found = false;
    if (!data || data->empty() || !find_entry(path, *data, net, at, found) || !found)
        return;
    data->erase(at.start, at.end - at.start);
    write_notices(path, *data);
}
