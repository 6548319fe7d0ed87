/*
 * Turns each wake-up of the rtnetlink socket into address and route callbacks, using a flag on the
 * stack to notice when a callback deletes the monitor.
 */
#include "client2/engine/win32/netmon_win32.h"

#include <cstring>

#include "common/log.h"

gauge netmon_gauge("netmon");

netmon_win32::netmon_win32(evl& loop) : evl_cb(loop) {}

netmon_win32::~netmon_win32()
{
    if (gone_)
        *gone_ = true;
    if (reg_.registered())
        loop().obj_unwatch(reg_);
}

bool netmon_win32::start(netmon_cb* cb)
{
    ASSERT(!cb_);
    int err = mon_.open();
    if (err != 0) {
        log_printf("net: cannot watch address and route changes: %s\n", strerror(err));
        return false;
    }
    if (!reg_.registered()) {
        reg_.handle = mon_.fd();
        loop().obj_watch(reg_);
        if (!reg_.registered())
            return false;
    }
    cb_ = cb;
    return true;
}

void netmon_win32::on_signal(evl_obj&)
{
    uint32_t changed = mon_.drain();
    if (!cb_)
        return;
    bool gone = false;
    // The destructor sets the flag through this pointer, so after a callback the local is read
    // first and no member is touched once it is true.
    gone_ = &gone;
    if (changed & RTNL_addr)
        cb_->on_ip_change();
    if (!gone && (changed & RTNL_route))
        cb_->on_rt_change();
    if (!gone)
        gone_ = nullptr;
}
