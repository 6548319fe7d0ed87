#include "client2/ui/files/ui_state.h"

#include <cerrno>
#include <cstring>

#include "client2/shared/cfg_file.h"
#include "client2/shared/cfg_text.h"
#include "client2/ui/files/file_writer.h"
#include "client2/ui/files/ui_file_load.h"
#include "client2/ui/files/ui_records.h"
#include "common/log.h"
#include "platform/file.h"

namespace {

const char state_file[] = "t2-ui.ini";
const char peers_file[] = "t2-ui-peers.ini";
const char nets_file[] = "t2-ui-nets.ini";
const char unread_file[] = "t2-ui-unread.ini";

const char state_header[] = "#\n"
                            "#\tDO NOT MODIFY. Tarnell recreates this file from scratch every time\n"
                            "#\tit needs to modify it. Therefore any changes made to the file while\n"
                            "#\tTarnell is running will be lost.\n"
                            "#\n\n\n";

// The address's host is a placeholder in the reserved .example domain, like
// the settings' default hosts.
const char default_redirect_base[] = "https://www.tarnell.example/r.asp?";

template <class T, class Write>
written_file sta_file(const std::string& path, const std::map<std::string, std::unique_ptr<T>, std::less<>>& map,
                      Write write)
{
    bytes out;
    msg_put_u32(out, uint32_t(map.size()));
    bytes blob;
    for (const auto& [id, r] : map) {
        msg_put_string(out, id);
        blob.clear();
        write(*r, blob);
        msg_put_string(out, blob);
    }
    // Replaced whole: writing in place would lose every entry to a crash or
    // a full disk half-way.
    written_file f;
    f.path = path;
    f.text = std::move(out);
    f.tag = "sta";
    return f;
}

template <class Map>
void drop_stale(Map& map, const ui_state::known_fn& known, const char* type)
{
    for (auto it = map.begin(); it != map.end();) {
        if (known(it->first)) {
            ++it;
            continue;
        }
        log_printf("dbg: del %s [%s]\n", type, it->first.c_str());
        it = map.erase(it);
    }
}

} // namespace

ui_state::ui_state() : redirect_base(default_redirect_base)
{
    ui_state_rec_defaults(*this);
    table["Settings.Advanced"] = cfg_bind_bool(advanced_);
}

ui_state::~ui_state() = default;

std::string ui_state::file_path(const char* name) const
{
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

bool ui_state::saves(const std::string& name)
{
    // cfg_save keeps a backup beside the state file.
    for (const char* saved : {state_file, peers_file, nets_file, unread_file})
        if (name == saved)
            return true;
    return name == std::string(state_file) + ".bak";
}

bool ui_state::load()
{
    log_printf("sta: init()\n");
    const std::string path = file_path(state_file);
    if (!ui_key_file_load(path, table))
        return false;
    ui_record_file_load(file_path(peers_file), peer_stas, peer_sta_read, "peer_sta", "peer state");
    ui_record_file_load(file_path(nets_file), network_stas, network_sta_read, "network_sta", "network state");
    unread.load(file_path(unread_file));
    loaded = true;
    return true;
}

std::vector<written_file> ui_state::files_to_save()
{
    std::string keys;
    cfg_format_text(keys, table);
    std::vector<written_file> files(1);
    files[0].path = file_path(state_file);
    files[0].text = state_header + keys;
    files[0].with_backup = true;
    files.push_back(sta_file(file_path(peers_file), peer_stas, peer_sta_write));
    files.push_back(sta_file(file_path(nets_file), network_stas, network_sta_write));
    return files;
}

void ui_state::take_failed_write()
{
    if (file_writer_failed(behind_failed_, "sta: the state was not saved; saving it again\n"))
        changed = true;
}

bool ui_state::save(bool force)
{
    if (!loaded)
        return true;
    file_writer_drain();
    take_failed_write();
    // A change of the unread messages whose write failed is tried again.
    const bool unread_ok = unread.flush();
    if (!force && !changed)
        return unread_ok;
    // Each file is tried even when another failed; each failure is logged.
    if (!file_writer_write(files_to_save()))
        return false;
    log_printf("sta: saved()\n");
    changed = false;
    return unread_ok;
}

void ui_state::save_behind()
{
    if (!loaded)
        return;
    take_failed_write();
    // The unread messages keep their own schedule: this only tries a write
    // of theirs that failed again.
    unread.flush();
    if (!changed)
        return;
    changed = false;
    file_writer_queue_save(this, files_to_save(), behind_failed_, "sta: saved()\n");
}

void ui_state::drop_stale_peer_stas(const known_fn& known) { drop_stale(peer_stas, known, "peer_sta"); }

void ui_state::drop_stale_network_stas(const known_fn& known) { drop_stale(network_stas, known, "network_sta"); }
