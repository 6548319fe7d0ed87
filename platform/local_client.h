#pragma once

// The client end of the engine's control socket: the one-byte greeting that
// comes before any framed message, on a socket that `local_connect`
// (platform/local_socket.h) connected. The client writes the byte 0; the
// engine answers 0 when it admits the client, 1 when it refuses it, and
// closes the connection without an answer when the greeting is wrong.
// Returns 0 or a positive errno value.

#include <cstdint>
#include <functional>

// Writes the greeting byte `hello` and waits at most `timeout_ms` for the
// one-byte answer. ETIMEDOUT when none came in time, EPIPE when the engine
// closed the connection without answering, ECANCELED when `stopped` (looked
// at every 50 ms while waiting) said to stop, else the error of the write
// or read.
int local_client_greet(int fd, uint8_t hello, uint32_t timeout_ms, uint8_t& answer,
                       const std::function<bool()>& stopped = {});
