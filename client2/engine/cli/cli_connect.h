#pragma once

// Opening the link to a running engine: the control socket named by the
// engine's pipe setting, the one-byte greeting and the pipe stack over the
// socket (stream, write-behind buffer, 4-byte length framing).
//
// Not finding the engine is retried: a missing socket, one that nobody
// listens on and a full accept backlog are tried again every second for
// as long as the five-second budget lasts, and the greeting's answer is
// awaited for the rest of that budget. The time is an input, so that tests
// step through the retries without waiting.

#include <cstdint>
#include <string>

#include "client2/shared/ipc_connect.h"

class io_pipe;

// The engine's settings that the client reads; it loads no settings file, so
// their defaults apply.
constexpr const char* cli_pipe_name = "\\\\.\\pipe\\Tarnell2.Rpc"; // Win32.IpcPipe
constexpr uint32_t cli_io_buff = 1;                                  // Ipc.IoBuff, MiB

using cli_clock = ipc_clock;

// The real clock: steady_clock and a plain sleep.
cli_clock cli_real_clock();

enum : int {
    CLI_CONNECT_ok = 0,
    CLI_CONNECT_denied = 1, // the engine refused us, or the system did
    CLI_CONNECT_failed = 2, // no engine, or it did not answer in time
};

constexpr uint32_t cli_connect_budget_ms = 5000;

// Connects to the socket of `pipe_name` and greets the engine. On
// CLI_CONNECT_ok `out` is the top of a new pipe stack (framing, limit
// `io_buff` MiB), not opened yet; the caller opens it and closes it when done.
int cli_pipe_connect(const std::string& pipe_name, uint32_t io_buff, const cli_clock& clock, io_pipe*& out);
