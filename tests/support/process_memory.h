#pragma once

// Test helper: reads another process's memory through /proc, as root, to
// count what it still holds, such as copies of a password in blocks that it
// gave back to the heap.

#include <string>
#include <sys/types.h>
#include <vector>

// How often each needle occurs in the readable memory of process `pid`.
// Mappings larger than 4 GiB (a sanitized build's shadow) are passed over.
// A process whose memory cannot be read counts SIZE_MAX of each, so that no
// check of a missing copy passes on it.
std::vector<size_t> copies_in_memory(pid_t pid, const std::vector<std::string>& needles);

// How many copies of the password `utf8` the writable memory of process
// `pid` holds in each form of password_forms.h, by the form's number (any
// `run` characters in a row). What a program made of what it was given
// lies in memory it can write; its files' read-only mappings are passed
// over. A process whose memory cannot be read counts SIZE_MAX of each.
std::vector<size_t> password_copies_in_memory(pid_t pid, const std::string& utf8, size_t run = 6);
