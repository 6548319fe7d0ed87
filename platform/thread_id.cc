#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

int os_thread_id()
{
    // Cached per thread: the id never changes and the prefix asks every line.
    thread_local int id = static_cast<int>(syscall(SYS_gettid));
    return id;
}

int os_process_id() { return static_cast<int>(getpid()); }
