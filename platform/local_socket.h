#pragma once

// The engine's control socket: a Unix-domain stream socket at a path in the
// file system, where user interfaces and the command-line client connect.
//
// Only one engine may listen on a path. The rule is an exclusive `flock` on
// "<path>.lock", taken before anything else and held until `local_unlisten`,
// so a socket file left behind by an engine that died is known to be stale
// (nobody holds the lock) and is unlinked. A second engine finds the lock
// taken and gets EADDRINUSE without touching the first one's socket.
//
// The socket file gets mode 0660 and, when the group exists, the group named
// by the caller. A process that may not give its files to that group (it is
// neither privileged nor a member) keeps its own group for the socket,
// still 0660, and the listener says so. Who may talk to the engine is then
// decided per connection from the kernel's peer credentials (SO_PEERCRED),
// never from anything the client sends. Every descriptor is non-blocking and
// close-on-exec.
// Functions return 0 or a positive errno value.

#include <cstdint>
#include <string>
#include <vector>

struct local_listener {
    int fd = -1;
    int lock_fd = -1;
    std::string path;
    // The group named exists but the socket could not be given to it: it
    // is in the group of this process instead.
    bool own_group = false;
};

// Makes the socket's folder when it is missing (0755), takes the lock,
// unlinks a stale socket, binds, listens and sets the mode and group.
int local_listen(const std::string& path, const char* group, local_listener& out);
// Closes the socket, unlinks its file and releases the lock. Safe on a
// listener that is not open.
void local_unlisten(local_listener& l);

struct local_peer {
    uint32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::vector<uint32_t> groups; // supplementary groups
};

// The credentials of the process at the other end, as the kernel recorded
// them when it connected (SO_PEERCRED and SO_PEERGROUPS).
int local_peer_cred(int fd, local_peer& out);

// uid 0, the uid of this process, or a process in `group` (as its primary
// or one of its supplementary groups); false for everybody else and when
// the group does not exist. Only the process's own groups count, never the
// group database's entries for its user: a process that gained the group
// without such an entry is in it, one whose groups were dropped is not.
bool local_peer_admitted(const local_peer& peer, const char* group);

// The user's login name, or the number as text when it has none.
std::string local_user_name(uint32_t uid);

// Connects a new non-blocking client socket to path (for tools and tests).
int local_connect(const std::string& path, int& fd);
