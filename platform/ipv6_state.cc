/*
 * Reads and writes the kernel's IPv6 switches as one-character files under /proc. The kernel's
 * flag means "disabled", so get_ipv6_stack_state turns it round, while the per-link functions keep
 * its sense. Both writers go through write_flag and report an errno value.
 */
#include "platform/ipv6_state.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int write_flag(const char* path, bool one)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (write(fd, one ? "1\n" : "0\n", 2) != 2)
        err = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

int write_zero(const char* path) { return write_flag(path, false); }

// A link name that cannot leave the conf folder.
bool plain_link_name(const std::string& link)
{
    // The name becomes part of a /proc path, so a slash or dot entry would lead elsewhere. Linux
    // link names have at most 15 characters.
    return !link.empty() && link.size() < 16 && link != "." && link != ".." && link.find('/') == std::string::npos;
}

} // namespace

bool get_ipv6_stack_state(uint8_t& supported, uint8_t& installed)
{
    struct stat st;
    if (stat("/proc/net/if_inet6", &st) != 0) {
        supported = 0;
        return true;
    }
    supported = 1;
    // A /proc file reports size 0, so it is read as a stream.
    FILE* f = std::fopen("/proc/sys/net/ipv6/conf/all/disable_ipv6", "re");
    // `supported` is already 1 here, but `installed` stays unset when false is returned.
    if (!f)
        return false;
    int c = std::fgetc(f);
    std::fclose(f);
    if (c != '0' && c != '1')
        return false;
    installed = c == '0' ? 1 : 0;
    return true;
}

int ipv6_stack_enable()
{
    // A failure here returns at once and leaves the default for new links untouched.
    if (int err = write_zero("/proc/sys/net/ipv6/conf/all/disable_ipv6"))
        return err;
    return write_zero("/proc/sys/net/ipv6/conf/default/disable_ipv6");
}

int ipv6_link_disabled(const std::string& link)
{
    if (!plain_link_name(link))
        return -1;
    FILE* f = std::fopen(("/proc/sys/net/ipv6/conf/" + link + "/disable_ipv6").c_str(), "re");
    if (!f)
        return -1;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '0' ? 0 : c == '1' ? 1 : -1;
}

int ipv6_link_disable(const std::string& link, bool off)
{
    if (!plain_link_name(link))
        return EINVAL;
    return write_flag(("/proc/sys/net/ipv6/conf/" + link + "/disable_ipv6").c_str(), off);
}
