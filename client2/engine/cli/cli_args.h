#pragma once

// The words after `--cli`, taken over from the process's argument vector.
//
// The client handles at most `cli_max_args` words of at most
// `cli_max_arg_len` bytes each; more, or a longer one, is refused before
// anything else happens (the caller prints the usage text). A password given
// on the command line is overwritten in the argument vector once it has been
// copied, so that it does not stay visible in the process list
// (/proc/<pid>/cmdline); the copies are wiped with `cli_args_wipe` when the
// command is done.

#include <string>
#include <vector>

constexpr int cli_max_args = 32;
constexpr size_t cli_max_arg_len = 255;

// Copies argv[0 .. argc) into `out`. False, with `out` empty and the
// vector untouched, when there are too many words or one is too long.
bool cli_args_take(int argc, char** argv, std::vector<std::string>& out);

// The index of the command's password word, or -1 when the command has none
// or it was not given.
int cli_password_index(const std::vector<std::string>& args);

void cli_args_wipe(std::vector<std::string>& args);
