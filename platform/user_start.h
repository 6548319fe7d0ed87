#pragma once

// Starting a program as another user in that user's session, for the
// service that runs as root: the user's account and groups, the environment
// of the session's first process, a check that no other user can replace
// the program, and the start itself, as a transient unit of the user's own
// systemd manager when one runs, else as a child made with the user's ids.
// Every call blocks the calling thread briefly (bus round trips, a fork);
// none waits for the started program.

#include <string>
#include <vector>

struct user_account {
    std::string name;
    std::string home;
    std::string shell;
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups; // supplementary groups, the primary one included
};

// The passwd entry of `uid` and its groups. 0, or ENOENT when there is no
// such user, or another errno value.
int user_account_get(unsigned uid, user_account& out);

// The environment of a process ("NAME=value" entries, from procfs); false
// when it cannot be read (gone, or a kernel thread).
bool process_environment(int pid, std::vector<std::string>& out);

// The value of NAME in an environment list; false when it is not set.
bool environment_get(const std::vector<std::string>& env, const char* name, std::string& value);

// Whether a program started as other users could be swapped by someone but
// root: the file and its folder must be owned by root and writable by no
// group or other; the file must be a regular file. 0 when trusted, ENOENT
// when the file is not there, EPERM when it fails the rule (`why` says
// which), another errno value when it cannot be examined.
int program_trusted(const std::string& path, std::string& why);

// The user's runtime folder (its systemd manager and session bus live
// there): $TARNELL_ROOT/run/user/<uid>.
std::string user_runtime_dir(unsigned uid);

// Starts argv as the transient service `unit` of user `uid`'s manager,
// which listens on the user's bus socket `bus_path`, with `env` added to the
// manager's environment; the bus is reached as that user. 0 when the manager took the job; ENOENT when no manager
// answers there (no socket, nobody owns systemd's name); another errno
// value otherwise, with `error` saying what failed.
int user_unit_start(unsigned uid, const std::string& bus_path, const std::string& unit,
                    const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error);

// Starts argv as a child with the account's gid, groups and uid, a session
// of its own and `env` as its whole environment, then asks the system's
// service manager to move it into a scope `scope` under the user's slice,
// out of the caller's control group (a failure of that move is logged and
// leaves the child running). The child is reaped when it ends. 0, or the
// errno value of the start.
int user_process_start(const user_account& account, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::string& scope);
