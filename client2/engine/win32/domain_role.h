#pragma once

// Whether this machine may act as the gateway of a roaming network: only a
// machine that is not a member of a directory domain may (a domain member's
// own network policy would fight the gateway's). Asks realmd over the system
// bus; blocks briefly. Loop thread.

struct azure_check_flags;

// True for a stand-alone machine; it then also clears the cloud-host check's
// done and policy flags when `avc` is given. False for a domain member and
// when realmd's answer tells nothing (assertion "err == 0L").
bool win32_check_domain_role(azure_check_flags* avc);
