#pragma once

// Runs the independent implementations on this machine (the openssl command
// line, python3) that the crypto tests hold our code against, and small hex
// helpers.

#include <string>
#include <vector>

// Runs argv[0] from PATH with `input` on its standard input, no shell.
// True when it exits with status 0; its standard output goes to `output`.
bool run_tool(const std::vector<std::string>& argv, const std::string& input, std::string& output);

// Lower-case hex pairs without separators, as published vectors are written.
std::string lower_hex(const std::string& b);
std::string from_hex(const std::string& h);
// Deterministic test bytes.
std::string pattern(size_t n, unsigned seed);
