#pragma once

// The command-line client's console: everything it prints and reads. Output
// is flushed after every write, so that a progress text without a line end
// ("Logging in ..") shows before the client waits for the engine's answer.
//
// The streams are the process's standard ones in the program and memory or
// temporary files in tests. What the command and the engine's answers say
// goes to the output; a usage error (words the client does not take) to the
// error stream, so that a script reading the output gets nothing but
// answers. The usage and fatal texts only print: the caller then ends the
// run with exit code 1, so the console and the secrets still get cleaned
// up on the way out.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "client2/shared/password_limits.h"

class cli_console {
public:
    cli_console(FILE* in, FILE* out, FILE* err) : in_(in), out_(out), err_(err) {}

    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The banner: the program's name and its own version, then an empty
    // line, on the error stream.
    void print_banner();
    // The banner, then the usage text (every command with its words and the
    // marks of `list`), on the error stream.
    void usage();
    // A usage error: `text` (which names what is wrong), then, with
    // `with_usage`, the usage, all on the error stream.
    void usage_error(const std::string& text, bool with_usage);
    void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Why an answer failed, as a line of its own on the error stream: the
    // output keeps the answer ("Logging in ...... failed") alone.
    void reason(const std::string& text);
    // The last text printed left its line open: a progress text ("Logging
    // in ..") that waits for the answer's words on the same line.
    bool line_open() const { return line_open_; }

    // The longest password that read_password takes, in bytes: a network
    // password's, the longest kind; the line end is not counted.
    static constexpr size_t password_max = net_password_max;
    // The input is a terminal, where a user types, not a file or a pipe
    // that a script fills.
    bool input_is_terminal() const;

    // Reads one line without echo (when the input is a terminal) into
    // `password`, without its line end, and prints a line end since the one
    // typed was not echoed. At the end of the input the line is empty and
    // `at_end` is set. A line of more than password_max bytes is refused:
    // false, no output, `password` empty. Nothing of the line stays in this
    // object, nor in the C library's buffer of the input stream.
    bool read_password(std::string& password, bool& at_end);

    // One line of input without its line end; false at the end of the input
    // with nothing read. Bytes past `max` are read and dropped.
    bool read_line(std::string& line, size_t max);

private:
    void vprint(const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
    // The next byte of the input, read from its descriptor without the C
    // library's buffer (both readers above use it, so no byte waits in a
    // buffer that the other does not look at); a stream without a
    // descriptor is read through the C library. False at the end of the
    // input or on an error.
    bool read_byte(char& c);

    FILE* in_;
    FILE* out_;
    FILE* err_;
    bool line_open_ = false;
};
