#pragma once

// The kernel's ids of the calling thread (as `ps -L` and /proc show it),
// for log prefixes, and of the process, which the engine tells its
// command-line client.

int os_thread_id();
int os_process_id();
