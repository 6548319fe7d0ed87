#include "support/netns.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

netns::netns(const std::string& tag) : name_("trl-" + tag + "-" + std::to_string(getpid()))
{
    if (!netns_available())
        return;
    // A namespace left by an earlier run of the same pid goes first.
    if (access(("/run/netns/" + name_).c_str(), F_OK) == 0)
        run_child({"/usr/sbin/ip", "netns", "del", name_});
    ok_ = run_child({"/usr/sbin/ip", "netns", "add", name_}) == 0 &&
        run_child({"/usr/sbin/ip", "-n", name_, "link", "set", "lo", "up"}) == 0;
}

namespace {

// Marks an /etc/netns that the tests made, so that the last of them to end
// (whichever program it is) takes the folder away again, and a machine's own
// folder stays.
const char* const etc_netns = "/etc/netns";
const char* const etc_netns_marker = "/etc/netns/.tarnell-tests";

void etc_netns_make(std::error_code& ec)
{
    if (std::filesystem::create_directory(etc_netns, ec) && !ec)
        temp_dir::write(etc_netns_marker, "");
}

void etc_netns_take_away_if_unused()
{
    std::error_code ec;
    if (!std::filesystem::exists(etc_netns_marker, ec))
        return;
    for (std::filesystem::directory_iterator it(etc_netns, ec), end; !ec && it != end; it.increment(ec))
        if (it->path() != etc_netns_marker)
            return;
    if (ec)
        return;
    std::filesystem::remove(etc_netns_marker, ec);
    // Another test may have put its folder in since; it then finds the mark
    // again and takes the folder away when it ends.
    if (!std::filesystem::remove(etc_netns, ec))
        temp_dir::write(etc_netns_marker, "");
}

} // namespace

netns::~netns()
{
    if (ok_)
        run_child({"/usr/sbin/ip", "netns", "del", name_});
    if (etc_) {
        std::error_code ec;
        std::filesystem::remove_all(std::string(etc_netns) + "/" + name_, ec);
        etc_netns_take_away_if_unused();
    }
}

bool netns::set_etc_file(const std::string& file, const std::string& text)
{
    std::error_code ec;
    etc_netns_make(ec);
    if (ec)
        return false;
    std::filesystem::create_directories(std::string(etc_netns) + "/" + name_, ec);
    if (ec)
        return false;
    etc_ = true;
    const std::string path = "/etc/netns/" + name_ + "/" + file;
    temp_dir::write(path, text);
    // Readable by the programs that run there as another user.
    std::filesystem::permissions(path, std::filesystem::perms(0644), ec);
    return !ec && temp_dir::read(path) == text;
}

std::vector<std::string> netns::exec(const std::vector<std::string>& argv) const
{
    std::vector<std::string> all{"/usr/sbin/ip", "netns", "exec", name_};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

int netns::run(const std::vector<std::string>& argv) const
{
    return run_child(exec(argv));
}

bool netns::ip(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"/usr/sbin/ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    int st = run_child(argv);
    return st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void netns::enter(const std::function<void()>& fn) const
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

bool netns_available()
{
    return geteuid() == 0 && access("/usr/sbin/ip", X_OK) == 0;
}
