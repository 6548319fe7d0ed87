#pragma once

// The small per-peer files of the configuration folder, named by prefix and
// peer id:
//
//   t2-cfg-<id>  the peer's own settings (shared_peer_cfg) in version 4 of
//                the form: the password is its sealed value under
//                Priv.ValueKey (cfg_secret.h), which a check guards and
//                which holds up to cfg_sealed_max bytes; an older file's
//                password, in the clear (versions 1 and 2) or encrypted as
//                in the settings files (version 3), is read, and the file
//                written again sealed
//   t2-key-<id>  u8 1, then the peer's stored key (peer_key)
//   t2-sta-<id>  u8 1, u32 time written (s), len + nickname
//
// A file exists only while it holds something. Files are read whole (an
// empty one, or one over 1 MiB, counts as missing) and replaced whole
// through a temporary file, owner-only; a failed write is logged with the
// file and why, and reported for the peer's settings and key. Loop thread
// only.

#include "client2/engine/store/engine_config.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/shared_peer_cfg.h"

#include <cstdint>
#include <string>

// Groups of members that a peer's own settings override (shared_peer_cfg's
// mask).
enum : uint32_t {
    PCM_auth = 0x2,       // auth_type, auth_pass
    PCM_options = 0x4,    // sa_options under sa_mask
    PCM_ka_tcp = 0x8,
    PCM_ka_udp = 0x10,
    PCM_ka_srv = 0x20,
    PCM_link = 0x40,      // link_rtt, link_loss
    PCM_block = 0x80,
    PCM_domain = 0x100,
    PCM_log = 0x200,
    PCM_addr = 0x400,     // addr_type, vpn_addr
    PCM_alias = 0x800,    // alias_addr
};

// Whether a peer's or a network's id may be part of a file name: not when
// it is empty, over 64 bytes, "." or "..", or holds "/", "\", NUL or
// another control byte.
bool id_is_file_name(const std::string& id);

// config_dir + "/" + prefix + id. Ids come from the servers and from user
// interfaces, so one that could name anything but a file of this folder
// (empty, over 64 bytes, ".", "..", or holding "/", "\", NUL or another
// control byte) is refused with a log line; false then.
bool peer_file_path(const engine_config& cfg, const char* prefix, const std::string& id, std::string& path);

// The default per-peer settings of `cfg`, with the peer's file applied when
// it reads whole: merged, the file's mask says which groups it overrides
// (and becomes the result's mask); not merged, the file's record replaces
// the defaults. A stored password that fails its check or does not decrypt
// counts as none, with a log line naming the file.
void engine_load_peer_pc(const engine_config& cfg, const std::string& id, shared_peer_cfg& out, bool merge);
// False, logged, when the id names no file of the folder, the password is
// longer than cfg_sealed_max or the file cannot be written: the old file
// then stands. A record without a password keeps a stored one that does
// not open (another value key's, or damaged) as it was stored.
bool engine_save_peer_pc(const engine_config& cfg, const std::string& id, const shared_peer_cfg& r);

// False when the file cannot be read; a file that reads but does not parse
// is deleted, and false.
bool engine_load_peer_key(const engine_config& cfg, const std::string& id, peer_key& out);
// False, logged, when the id names no file of the folder or the file cannot
// be written (a full disk): the old file then stands.
bool engine_save_peer_key(const engine_config& cfg, const std::string& id, const peer_key& r);
// True when no key file is left: it was removed, or none was there. False,
// logged, when the id names no file of the folder or the file cannot be
// removed, also when a folder stands in its place (it is not removed).
bool engine_delete_peer_key(const engine_config& cfg, const std::string& id);

// The stored nickname while it is younger than Priv.NickAging at `now_sec`
// (seconds since 1970); false when the file is missing, damaged or too old.
bool engine_load_peer_sta(const engine_config& cfg, const std::string& id, int64_t now_sec, std::string& nickname);
void engine_save_peer_sta(const engine_config& cfg, const std::string& id, int64_t now_sec,
                          const std::string& nickname);
