#pragma once

// The engine program's command line as a whole, checked before the program
// does anything: an option it does not take, a missing or extra argument,
// or no option at all is refused before any folder, registry record or log
// exists, so that a typo or "--help" costs nothing but the usage text.

#include <optional>
#include <string>

// The exit code of a refused command line: 1 when there was no option at
// all, else 2.
struct engine_args_refusal {
    int code;
    // What is wrong, one line without the program's name ("unknown option
    // \"--help\""); control characters of the arguments shown as "?".
    std::string why;
};

// The usage text: every form the program takes, one per line.
const char* engine_args_usage();

// Checks argv[1..] (not the "--cli" and "-cli" forms, which the entry
// handles first): none when the program takes them.
std::optional<engine_args_refusal> engine_args_check(int argc, char** argv);
