#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/child.h"

netns::netns(const std::string& tag)
    : name_("tnl-" + tag + "-" + std::to_string(getpid()))
{
    if (access(("/run/netns/" + name_).c_str(), F_OK) == 0)
        run_child({"/usr/sbin/ip", "netns", "del", name_}); // a leftover of a crashed run
    int st = run_child({"/usr/sbin/ip", "netns", "add", name_});
    ok_ = st == 0 && ip({"link", "set", "lo", "up"});
}

netns::~netns()
{
    run_child({"/usr/sbin/ip", "netns", "del", name_});
}

bool netns::ip(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"/usr/sbin/ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    int st = run_child(argv);
    return st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void netns::run(const std::function<void()>& fn) const
{
    std::thread t([&] {
        int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        fn();
    });
    t.join();
}
