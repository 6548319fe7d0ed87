#include "platform/worker_thread.h"

#include "common/log.h"
#include "platform/crash_log.h"

#include <cstring>
#include <system_error>

worker_thread::~worker_thread()
{
    join();
}

int worker_thread::start(std::function<void()> job)
{
    if (!ASSERT(!thread_.joinable()))
        return EBUSY;
    if (int err = done_.create(false))
        return err;
    done_.reset();
    try {
        thread_ = std::thread([this, job = std::move(job)] {
            crash_hooks_install_thread();
            job();
            // The last act: once the loop sees the signal it may join and
            // destroy everything the job used.
            done_.set();
        });
    } catch (const std::system_error& e) {
        int err = e.code().value();
        log_printf("sys: thread start failed, %s\n", strerror(err));
        return err != 0 ? err : EAGAIN;
    }
    return 0;
}

void worker_thread::join()
{
    if (thread_.joinable())
        thread_.join();
}
