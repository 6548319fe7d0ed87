#pragma once

// The words after `--cli`, taken over from the process's argument vector.
//
// The client handles at most `cli_max_args` words of at most
// `cli_max_arg_len` bytes each, and more words are refused before anything
// else happens (the caller prints the usage text). A word that is too long
// is named (`cli_word_too_long`) rather than answered with the usage, except
// a command's password word: no password may be longer than a word, so it
// is taken whole for the command's own check to refuse in the words that the
// window and the prompt use for the same password. A password given on the
// command line is overwritten in the argument vector as soon as it is seen,
// taken or not, so that it does not stay visible in the process list
// (/proc/<pid>/cmdline); the copies are wiped with `cli_args_wipe` when the
// command is done.

#include <string>
#include <vector>

constexpr int cli_max_args = 32;
constexpr size_t cli_max_arg_len = 255;

// What `cli_args_take` refused, if anything.
struct cli_args_fault {
    enum kind_t { none, too_many_words, word_too_long } kind = none;
    int word = -1; // with word_too_long: the word's index (0 is the command)
};

// Copies argv[0 .. argc) into `out`. With a fault `out` is empty.
cli_args_fault cli_args_take(int argc, char** argv, std::vector<std::string>& out);

// The line that names a word over `cli_max_arg_len` bytes: its place, its
// length and a short printable start of it, after the command's name.
std::string cli_word_too_long(const std::vector<std::string>& words, int index);

// The index of the command's password word, or -1 when the command has none
// or it was not given.
int cli_password_index(const std::vector<std::string>& args);

void cli_args_wipe(std::vector<std::string>& args);
