#pragma once

// The command-line client, `tarnell-2 --cli [command ...]`: connects to the
// running engine, runs one command and returns the process's exit code:
//   0  a request was sent and its answer handled (or the link closed); the
//      text printed tells whether it succeeded
//   1  nothing was sent: the status display, a check or prompt that refused,
//      the link lost during the handshake, a usage or fatal error
//   2  the event loop could not be set up
//  -1  the engine or the system refused this user
//  -2  no engine answered within five seconds

#include <cstdio>

#include "client2/engine/cli/cli_connect.h"

class cli_console;

// argv holds only the words after `--cli`. A password word in it is
// overwritten once copied. Logs nothing: the logger's sink is removed first.
int cli_main(int argc, char** argv);

// cli_main without touching the logger, on the given console, clock and pipe
// name; for tests.
int cli_run(int argc, char** argv, cli_console& con, const cli_clock& clock, const char* pipe_name = cli_pipe_name);
