#include "platform/ipv6_state.h"

#include <cstdio>
#include <sys/stat.h>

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
    if (!f)
        return false;
    int c = std::fgetc(f);
    std::fclose(f);
    if (c != '0' && c != '1')
        return false;
    installed = c == '0' ? 1 : 0;
    return true;
}
