#include "support/netns.h"

#include "support/child.h"
#include "support/temp_dir.h"

#include <filesystem>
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

netns::~netns()
{
    if (ok_)
        run_child({"/usr/sbin/ip", "netns", "del", name_});
    if (etc_) {
        std::error_code ec;
        std::filesystem::remove_all("/etc/netns/" + name_, ec);
    }
}

bool netns::set_resolv_conf(const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories("/etc/netns/" + name_, ec);
    if (ec)
        return false;
    etc_ = true;
    temp_dir::write("/etc/netns/" + name_ + "/resolv.conf", text);
    return temp_dir::read("/etc/netns/" + name_ + "/resolv.conf") == text;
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

bool netns_available()
{
    return geteuid() == 0 && access("/usr/sbin/ip", X_OK) == 0;
}
