#pragma once

// The machine's membership of a directory domain (Active Directory, IPA) as
// realmd knows it, asked over the system bus: a realm whose "Configured"
// property is set is one the machine has joined. Blocks the calling thread
// until realmd answers (the bus may start realmd on demand).

#include <string>

enum class realm_membership {
    standalone, // no realm joined, or no realmd on the machine
    member,     // a realm is joined
    unknown,    // realmd answered in a way that tells nothing
};

// `detail` says what went wrong for `unknown`.
realm_membership realmd_membership(std::string& detail);
