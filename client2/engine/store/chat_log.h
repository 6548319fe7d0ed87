#pragma once

// Reading the chat logs back, page by page, for the user interfaces' chat
// windows. A log is a UTF-8 text file in the folder Chat.Path, one per peer
// ("peer-<id>.log") and one per network ("net-<id>.log"), that may begin
// with the byte order mark EF BB BF and holds one line per message:
//
//   yy/mm/dd hh:mm:ss,<direction>,<text>            in a peer's log
//   yy/mm/dd hh:mm:ss,<direction>,<sender>,<text>   in a network's log
//
// with the local time of the message, "<" for a message this client sent
// and ">" for one it received, and sender and text escaped as the settings
// files escape values (cfg_escape), so neither holds a bare comma or line
// break. Loop thread only; each call opens and closes the file.

#include "client2/engine/store/engine_config.h"
#include "client2/shared/chat_records.h"

#include <cstdint>
#include <string>
#include <vector>

// The log of a network (`network` set) or of a peer. Ids come from the
// servers and from user interfaces, so an id that could name anything but a
// file of the folder (id_is_file_name) gives false, and so does an empty
// Chat.Path.
bool im_log_path(const engine_config& cfg, bool network, const std::string& id, std::string& path);

// Appends one message to a log when Chat.Log is on: to the network's log
// with `peer_id` as the sender when `net_id` is given, else to the peer's.
// `time` (seconds since 1970) is written as local time; `direction` is '<'
// or '>'. A new or empty file gets the byte order mark first. Failures are
// logged and leave the message itself alone.
void im_log_write(const engine_config& cfg, uint32_t time, char direction, const std::string& text,
                  const std::string& peer_id, const std::string& net_id);

// Reads at most `count` messages of a log into `entries`. With `offset` 0
// the reading starts at the beginning, after the byte order mark, and first
// passes over `skip` messages; any other offset is the byte position where
// a previous call stopped, and nothing is skipped. `offset` becomes the
// position after the last line read, so the next call goes on from there.
// Lines that are not messages (no time stamp, or no sender in a network's
// log) are passed over and count neither as skipped nor as read. False when
// the log cannot be opened, with why in `error` when given: ENOENT when no
// log was kept (no file, no folder), EINVAL for an id that names no file,
// else the open's errno; true otherwise, also when it ends early.
bool im_log_load(const engine_config& cfg, bool network, const std::string& id, uint32_t skip, uint32_t count,
                 uint32_t& offset, std::vector<chat_log_entry>& entries, int* error = nullptr);
