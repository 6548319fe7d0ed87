/*
 * Spawns a program with the test's environment and streams and blocks until it ends. argv[0] must
 * be a path, as PATH is not searched; interrupted waits are repeated.
 */
#include "support/child.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int run_child(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}
