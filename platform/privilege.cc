/*
 * Asks the kernel for the calling thread's capability sets and tests one effective bit; a failed
 * call counts as no.
 */
#include "platform/privilege.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

bool has_net_admin()
{
    __user_cap_header_struct header = {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Each element covers 32 capabilities: CAP_NET_ADMIN is 12, so this tests bit 12 of element 0.
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}
