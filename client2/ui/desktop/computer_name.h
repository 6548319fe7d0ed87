#pragma once

// The computer's name, which a first start gives the engine as the client's
// name: the canonical name of the machine's host name as the resolver knows
// it (what `hostname -f` prints), else the host name itself, else
// "anonymous". Linux has no NetBIOS name to fall back on.

#include <string>

// The choice among what was found; either may be empty.
std::string computer_name_choose(const std::string& host_name, const std::string& canonical);

// Reads the host name and asks the resolver for its canonical name. Blocks
// as long as the resolver does: worker threads only.
std::string computer_name_lookup();
