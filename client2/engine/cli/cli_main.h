#pragma once

// The command-line client, `tarnell-2 --cli [command ...]`: connects to the
// running engine, runs one command and returns the process's exit code:
//   0  done: the status was shown, or the engine answered the request with
//      success
//   1  failed or nothing sent: the engine answered with a failure, gave no
//      answer in time or closed the link before answering; a check or prompt
//      refused before sending; the link was lost during the handshake; a
//      usage error (words the client does not take, or that fail a check it
//      makes alone), told on standard error before the client looks for an
//      engine
//   2  the event loop could not be set up
//  -1  the engine or the system refused this user
//  -2  no engine answered within five seconds

#include <cstdint>
#include <cstdio>

#include "client2/engine/cli/cli_connect.h"

class cli_console;

// How much longer than the engine's own answer time-out (`Conn.Timeout`,
// from the engine's settings record) the client waits for an answer before
// it gives up: the engine answers every request by that time-out, but a
// login first spends up to about a minute on proxy discovery and name
// lookups, outside it. The wait counts from the request and starts again
// at every sign of progress (a login's next step).
constexpr uint32_t cli_answer_margin_ms = 60000;

// argv holds only the words after `--cli`. A password word in it is
// overwritten once copied. Logs nothing: the logger's sink is removed first.
int cli_main(int argc, char** argv);

// cli_main without touching the logger, on the given console, clock and pipe
// name; for tests.
int cli_run(int argc, char** argv, cli_console& con, const cli_clock& clock, const char* pipe_name = cli_pipe_name);
