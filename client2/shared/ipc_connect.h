#pragma once

// Opening a client's link to a running engine, as the user interface and
// the command-line client both do it: the control socket named by the
// engine's pipe setting, a check of who serves it, the one-byte greeting
// and the pipe stack over the socket (stream, write-behind buffer, 4-byte
// length framing).
//
// Not finding the engine is retried: a missing socket, one that nobody
// listens on and a full accept backlog are tried again every second while
// the caller's budget lasts (a budget of 0 makes one attempt), and the
// greeting's answer is awaited for what is left of that budget. The time is
// an input, so that tests step through the retries without waiting. A
// caller that may be told to stop (the user interface on SIGTERM) hands a
// `stopped` check: the waits end as soon as it holds.
//
// The link later carries the account's passwords in the clear, so before a
// byte is written the socket's owner is asked from the kernel
// (SO_PEERCRED): only an engine of root or of this process's own user is
// spoken to; anyone else's socket is left at once, as a failure.

#include <cstdint>
#include <functional>
#include <string>

class evl;
class io_pipe;

struct ipc_clock {
    // Monotonic milliseconds.
    std::function<int64_t()> now_ms;
    std::function<void(uint32_t ms)> sleep_ms;
    // True once the caller wants the waits to end; none: never.
    std::function<bool()> stopped = nullptr;
    // Told once, when the first attempt found no engine and the wait for
    // it begins, so that the caller can say so at once; none: nobody.
    std::function<void()> waiting = nullptr;
};

// The real clock: steady_clock and a sleep that ends early once `stopped`
// holds (looked at every 50 ms).
ipc_clock ipc_real_clock(std::function<bool()> stopped = {});

enum : int {
    IPC_CONNECT_ok = 0,
    IPC_CONNECT_failed = 1, // no engine, no answer in time, a socket of another user
    IPC_CONNECT_denied = 2, // the engine refused us, or the system did
    IPC_CONNECT_stopped = 4, // the caller stopped the wait
};

constexpr uint32_t ipc_connect_retry_ms = 1000;

// Connects to the socket of `pipe_name` and greets the engine. On
// IPC_CONNECT_ok `out` is the top of a new pipe stack on `loop` (framing
// and backlog limit `io_buff_mib` MiB), not opened yet; the caller opens it
// and closes it when done.
int ipc_pipe_connect(const std::string& pipe_name, uint32_t io_buff_mib, uint32_t budget_ms, const ipc_clock& clock,
                     io_pipe*& out, evl& loop);
