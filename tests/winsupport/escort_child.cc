// A small program that carries the crash escort, as both programs do, and
// fails on command:
//   escort_child <how> [wait=<ms>] [log=<folder>]
// how: exit (a normal end), sleep (until killed), segv, abort, throw, pure
// (a pure virtual call), threads (two threads fault at once). With log=,
// the crash log is installed over the escort first, as the engine's start
// does. It first
// prints "ready <pid> <watchdog pid> <main thread>" and the watchdog's
// command line, so the test knows whom to look for.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "platform/crash_log.h"
#include "platform/thread_id.h"
#include "winsupport/escort.h"

// A call through a pure virtual slot: the classes have external linkage, so
// the compiler cannot know every override and turn the call into a direct
// one.
struct base;
base* volatile g_object;
void call_through();
struct base {
    base()
    {
        g_object = this;
        call_through();
    }
    virtual ~base() = default;
    virtual void f() = 0;
};
__attribute__((noinline)) void call_through() { g_object->f(); }
struct derived : base {
    void f() override {}
};

namespace {

CUEFd* const escort = CUEFd::Instance(7);

#define DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

int* volatile g_null = nullptr;
DELIBERATE_FAULT void fault() { *g_null = 1; }

pthread_barrier_t g_barrier;
void* fault_together(void*)
{
    pthread_barrier_wait(&g_barrier);
    fault();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string how = argv[1];
    for (int i = 2; i < argc; ++i) {
        if (strncmp(argv[i], "wait=", 5) == 0)
            CUEFd::set_crash_wait_ms(static_cast<uint32_t>(atoi(argv[i] + 5)));
        if (strncmp(argv[i], "log=", 4) == 0)
            crash_log_install(argv[i] + 4, "test", nullptr);
    }
    std::string line = "";
    for (const char16_t* p = escort->watchdog().command_line.c_str(); *p; ++p)
        line += static_cast<char>(*p < 128 ? *p : '?');
    printf("ready %d %d %d\ncommand %s\n", os_process_id(), escort->watchdog().process_id, os_thread_id(),
           line.c_str());
    fflush(stdout);

    if (how == "exit")
        return 0;
    if (how == "sleep") {
        for (;;)
            pause();
    }
    if (how == "segv")
        fault();
    if (how == "abort")
        abort();
    if (how == "throw")
        throw std::runtime_error("escort test");
    if (how == "pure")
        derived d;
    if (how == "threads") {
        pthread_barrier_init(&g_barrier, nullptr, 2);
        pthread_t a, b;
        pthread_create(&a, nullptr, fault_together, nullptr);
        pthread_create(&b, nullptr, fault_together, nullptr);
        pthread_join(a, nullptr);
        pthread_join(b, nullptr);
    }
    return 3;
}
