#pragma once

// Whether this machine may act as the gateway of a roaming network: only a
// machine that is not a member of a directory domain may (a domain member's
// own network policy would fight the gateway's). Asks realmd over the system
// bus; blocks briefly. Loop thread.

// True for a stand-alone machine unless `cloud_policy` (the cloud-host
// check has finished and the account's marker is set: such a machine is
// never a gateway). False for a domain member and when realmd's answer
// tells nothing (assertion "err == 0L").
bool win32_check_domain_role(bool cloud_policy);
