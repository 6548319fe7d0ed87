#pragma once

// The kernel's id of the calling thread (as `ps -L` and /proc show it),
// for log prefixes.

int os_thread_id();
