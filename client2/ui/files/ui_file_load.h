#pragma once

// The loading that the UI settings (ui_config) and the UI state (ui_state)
// share: a key file with its first-start rule, and a file of records by id,
// each record a blob framed by its length.

#include "client2/shared/cfg_file.h"
#include "common/log.h"
#include "common/msg.h"
#include "platform/file.h"

#include <map>
#include <memory>
#include <string>

// Loads the key file at `path` into `table`. False when the file or its
// backup exists and cannot be read; a first start, with neither there, goes
// on with the defaults, since what to do about an unreadable file is the
// caller's to decide.
bool ui_key_file_load(const std::string& path, cfg_table& table);

// Reads the record file at `path` into `map`: a count, then id and blob
// pairs. `read(T&, parser&)` fills a record and says whether the blob was
// sound; a damaged blob loses only its own entry, a damaged frame the rest
// of the file. `type` names the record in the debug line ("peer_sta"),
// `what` in the error line ("peer state"). A missing, empty or too large
// file keeps nothing.
template <class T, class Read>
void ui_record_file_load(const std::string& path, std::map<std::string, std::unique_ptr<T>, std::less<>>& map,
                         Read read, const char* type, const char* what)
{
    std::string data;
    if (!os_read_file(path, data))
        return;
    parser p(data);
    try {
        uint32_t count = msg_get_u32(p);
        for (uint32_t i = 0; i < count; i++) {
            std::string id = msg_get_string(p);
            std::string blob = msg_get_string(p);
            auto r = std::make_unique<T>();
            bool ok;
            try {
                parser b(blob);
                ok = read(*r, b);
            } catch (const parser::err&) {
                ok = false;
            }
            if (!ok) {
                log_printf("cfg: malformed %s %s\n", what, id.c_str());
                continue;
            }
            log_printf("dbg: add %s [%s]\n", type, id.c_str());
            map[id] = std::move(r);
        }
    } catch (const parser::err&) {
        log_printf("cfg: malformed file %s\n", path.c_str());
    }
}
