/*
 * Maps a pipe name to a socket path by its text alone, without looking at the file system.
 */
#include "platform/pipe_path.h"

#include <strings.h>

#include "platform/paths.h"

namespace {

constexpr char pipe_prefix[] = "\\\\.\\pipe\\";
constexpr size_t pipe_prefix_len = sizeof pipe_prefix - 1;

} // namespace

std::string engine_run_dir() { return root_path("/run/tarnell-2"); }

std::string pipe_socket_path(const std::string& pipe_name)
{
    if (!pipe_name.empty() && pipe_name[0] == '/')
        return pipe_name;
    // The name must be longer than the prefix, so the bare prefix with no NAME is refused here.
    if (pipe_name.size() <= pipe_prefix_len || strncasecmp(pipe_name.c_str(), pipe_prefix, pipe_prefix_len) != 0)
        return "";
    std::string name = pipe_name.substr(pipe_prefix_len);
    // The explicit length 2 keeps the zero byte in the set; as a plain C string it would end after
    // "/".
    if (name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "";
    return engine_run_dir() + "/" + name;
}
