#pragma once

// The connection options of one peer as the peer window's settings page
// shows and changes them: the options in force (the global defaults with
// the peer's own overrides laid over them), the four option menus (which
// item carries the radio mark, what choosing an item changes in the peer's
// own record) and the label menu's mark. Plain functions; any thread.

#include "client2/shared/shared_peer_cfg.h"
#include "client2/ui/layout/menu_tables.h"

#include <cstdint>
#include <string>

// Groups of a peer's own record (shared_peer_cfg::mask).
enum : uint32_t {
    PC_auth = 0x2,
    PC_sa_opt = 0x4,
    PC_ka_tcp = 0x8,
    PC_ka_udp = 0x10,
    PC_ka_srv = 0x20,
    PC_link_quality = 0x40,
    PC_block = 0x80,
    PC_domain = 0x100,
    PC_log = 0x200,
    PC_addr = 0x400,
    PC_alias = 0x800,
};

// The options in force for a peer: a copy of `defaults`, then for every
// group in `own.mask` the peer's members (the tunnel options bit by bit
// under own.sa_mask); the result's mask and sa_mask are the peer's when it
// overrides the tunnel options, its mask always.
shared_peer_cfg peer_effective_options(const shared_peer_cfg& defaults, const shared_peer_cfg& own);

// The four option menus: traffic filter, authentication, and the tunnel
// options menu once for encryption and once for compression.
enum class peer_opt_menu { traffic, auth, enc, zip };

struct peer_opt_menu_def {
    int position;        // the popup's position in the context menu resource
    uint32_t key;        // its language key
    uint32_t first;      // the first and last command of its radio group
    uint32_t last;
};

peer_opt_menu_def peer_opt_menu_of(peer_opt_menu m);

// The command that carries the radio mark for the peer's own record; 0 for
// none. An overridden tunnel option whose two bits are 0 marks nothing and
// logs its assertion.
uint32_t peer_opt_marked(peer_opt_menu m, const shared_peer_cfg& own);

// Changes the copy of the peer's own record as choosing `cmd` in the menu
// does; false, and the copy unchanged, for a command the menu does not
// change by itself (another menu's, or "Password...", which asks for the
// password first: peer_opt_set_password).
bool peer_opt_apply(peer_opt_menu m, uint32_t cmd, shared_peer_cfg& pc);

// The password's change: authentication by password with this password.
void peer_opt_set_password(shared_peer_cfg& pc, const std::string& password);

// The label menu's marked command for a label type; 0 for a type it lacks.
uint32_t peer_label_marked(uint32_t label_type);
