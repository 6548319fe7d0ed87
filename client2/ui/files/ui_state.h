#pragma once

// The user interface's state object: what it remembers between runs that is
// not a setting, and, in memory only, the engine's state record (the
// shared_state base, replaced by every sync answer and state event). Four
// files of the configuration folder hold it:
//
//   "t2-ui.ini"        the keys of `table`, typed text (cfg_text.h), saved
//                      safely (cfg_file.h) with a do-not-edit header
//   "t2-ui-peers.ini"  one blob per peer (ui_sta.h)
//   "t2-ui-nets.ini"   one blob per network
//   "t2-ui-unread.ini" the chat messages not seen yet (unread_chats.h),
//                      written once a turn of the event loop has taken
//                      new ones and when some were seen, not by save
//                      (which only tries a failed write again)
//
// The two blob files are a big-endian u32 count, then per entry the id and
// the blob, each a varint length and its bytes; they are replaced whole on
// every save (a crash or a full disk leaves the old file). The process-wide
// object is a win32_state. GUI thread only; nothing locks.

#include "client2/shared/cfg_table.h"
#include "client2/shared/shared_state.h"
#include "client2/ui/files/file_writer.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/files/unread_chats.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ui_state : public shared_state {
public:
    ui_state();
    ui_state(const ui_state&) = delete;
    ui_state& operator=(const ui_state&) = delete;
    virtual ~ui_state();

    // Reads the four files. A first start (no "t2-ui.ini" and no backup of
    // it) runs on the defaults and writes nothing. False, without reading
    // the blob files, when "t2-ui.ini" or its backup exists but cannot be
    // read. A damaged blob loses its entry, a file cut short keeps the
    // entries before the damage; both are logged.
    virtual bool load();
    // Writes "t2-ui.ini" and the two blob files when loaded and either
    // forced or changed, and the unread chat messages when a change
    // of theirs did not reach the disk yet. False when a file could not be
    // written (logged with the reason): `changed` then stays set, so the
    // next timed save tries again. It waits for the saves behind first, so
    // that it writes last.
    bool save(bool force);
    // The timed save: as save(false), but the three files are written
    // behind, by the file writer (file_writer.h), and the GUI thread does
    // not wait for the disk. A failed write is logged there and sets
    // `changed` again at the next save.
    void save_behind();

    // Tells whether the model knows a peer (or network) by its id.
    using known_fn = std::function<bool(const std::string& id)>;
    // Remove the entries of peers and networks that the model does not know
    // (once the first sync with the engine is complete). Neither sets
    // `changed`: the next save carries it.
    void drop_stale_peer_stas(const known_fn& known);
    void drop_stale_network_stas(const known_fn& known);

    std::string file_path(const char* name) const;
    // Whether a save or the unread messages replace a file of that name in
    // the folder (by a temporary file beside it, which a kill may leave).
    static bool saves(const std::string& name);

    // The configuration folder, taken from the settings before the load.
    std::string folder;
    cfg_table table;
    // The web site's redirect address; the main window appends each page's
    // query to it.
    std::string redirect_base;
    bool changed = false;
    bool loaded = false;

    std::map<std::string, std::unique_ptr<win32_peer_sta>, std::less<>> peer_stas;
    std::map<std::string, std::unique_ptr<win32_network_sta>, std::less<>> network_stas;
    unread_chats unread;

private:
    // What a save writes, as it stands now.
    std::vector<written_file> files_to_save();
    // Takes a failure of the writer's last batch as a change still to save.
    void take_failed_write();

    // The base's own Settings.Advanced, which win32_state binds to its field
    // in its place.
    bool advanced_ = false;
    // Set by the writer's thread when a batch behind failed.
    write_failure behind_failed_ = std::make_shared<std::atomic<bool>>(false);
};
