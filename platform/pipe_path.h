#pragma once

// The engine's control socket stands in for its named pipe: the setting that
// names the pipe (`Win32.IpcPipe`, default "\\.\pipe\Tarnell2.Rpc") names the
// socket. A pipe name "\\.\pipe\NAME" (the prefix in any case) means the
// socket NAME in the engine's runtime folder, $TARNELL_ROOT/run/tarnell-2; an
// absolute path is used as it is. The engine and every client map the same
// setting through this one function, so they meet at the same path.

#include <string>

// $TARNELL_ROOT/run/tarnell-2, where the engine keeps its socket and lock.
std::string engine_run_dir();

// The socket path for a pipe name, or "" when the name is neither form, or
// when NAME is empty, "." or "..", or holds a "/" (it must not lead out of
// the runtime folder) or a zero byte.
std::string pipe_socket_path(const std::string& pipe_name);
