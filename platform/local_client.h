#pragma once

// The client end of the engine's control socket (a Unix-domain stream socket,
// platform/pipe_path.h says where it lives): connecting, and the one-byte
// greeting that comes before any framed message. The client writes the byte
// 0; the engine answers 0 when it admits the client, 1 when it refuses it,
// and closes the connection without an answer when the greeting is wrong.
//
// Every descriptor made here is non-blocking and close-on-exec. Functions
// return 0 or a positive errno value.

#include <cstdint>
#include <string>

// Connects to the socket at `path`. A Unix-domain connect completes at once
// or fails at once: ENOENT (no socket file: no engine), ECONNREFUSED (a file
// that nobody listens on: an engine that died or has not started listening),
// EAGAIN (the engine's accept backlog is full), EACCES (the socket's mode
// keeps this user out), ENAMETOOLONG (the path does not fit a socket
// address).
int local_client_connect(const std::string& path, int& fd);

// Writes the greeting byte `hello` and waits at most `timeout_ms` for the
// one-byte answer. ETIMEDOUT when none came in time, EPIPE when the engine
// closed the connection without answering, else the error of the write or
// read.
int local_client_greet(int fd, uint8_t hello, uint32_t timeout_ms, uint8_t& answer);
