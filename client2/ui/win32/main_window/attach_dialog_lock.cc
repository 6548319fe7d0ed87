#include "client2/ui/win32/main_window/attach_dialog_lock.h"

#include "common/log.h"

void attach_lock::unlock()
{
    if (ASSERT(count_ != 0))
        --count_;
}

attach_lock& attach_dialog_lock()
{
    static attach_lock lock;
    return lock;
}
