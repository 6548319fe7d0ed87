// A small program that the platform tests run as a real child process:
//   crash <folder> <how>      install the crash log, then fail as told
//   exit <code>               exit with the code
//   sleep <ms> <pid file>     write the pid, then sleep
//   args <out file> <args...> write the arguments, one per line

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "platform/crash_log.h"

// A call through a pure virtual slot: the base's constructor calls f while
// the object is still a base. The pointer goes through a volatile so that
// the compiler cannot see which f is meant and drop the call; the classes
// have external linkage so it cannot know every override either.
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

// The faults below are the point; sanitizer builds must not catch them first.
#define DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

volatile int g_zero = 0;
volatile int g_seven = 7;

// Uses up the stack; the flag keeps the compiler from seeing an endless
// recursion (and from turning it into a loop).
volatile bool g_forever = true;
DELIBERATE_FAULT int recurse(int depth)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (!g_forever)
        return pad[0];
    return recurse(depth + 1) + pad[0];
}

DELIBERATE_FAULT int divide(int a, int b) { return a / b; }

// The pointer is read from a volatile so that the compiler cannot prove it
// null and drop the store (or the whole call) as undefined.
int* volatile g_null = nullptr;
DELIBERATE_FAULT void segv() { *g_null = 1; }

void log_history_hook(int fd) { crash_log_put(fd, "[log history]\nline one\n"); }

void* overflow_thread(void*)
{
    crash_hooks_install_thread();
    recurse(0);
    return nullptr;
}

int crash(const char* folder, const std::string& how)
{
    crash_log_install(folder, "linux-2.3.1.0", how == "hook" ? log_history_hook : nullptr);
    if (how == "segv" || how == "hook") {
        segv();
    } else if (how == "abort") {
        abort();
    } else if (how == "terminate") {
        throw std::runtime_error("nobody catches this");
    } else if (how == "pure") {
        derived d;
    } else if (how == "fpe") {
        return divide(g_seven, g_zero);
    } else if (how == "overflow") {
        recurse(0);
    } else if (how == "thread-overflow") {
        pthread_t t;
        pthread_create(&t, nullptr, overflow_thread, nullptr);
        pthread_join(t, nullptr);
    } else if (how == "twice") {
        if (!crash_log_write("first") || crash_log_write("second"))
            return 3;
        segv();
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    std::string mode = argv[1];
    if (mode == "crash" && argc == 4)
        return crash(argv[2], argv[3]);
    if (mode == "exit" && argc == 3)
        return atoi(argv[2]);
    if (mode == "sleep" && argc == 4) {
        // The file appears whole and only once it is closed, so that a test
        // that sees it sees no descriptor of it in this process.
        const std::string part = std::string(argv[3]) + ".part";
        FILE* f = fopen(part.c_str(), "w");
        if (!f)
            return 101;
        fprintf(f, "%d\n", getpid());
        if (fclose(f) != 0 || rename(part.c_str(), argv[3]) != 0)
            return 101;
        usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == "args" && argc >= 3) {
        FILE* f = fopen(argv[2], "w");
        if (!f)
            return 101;
        for (int i = 3; i < argc; ++i)
            fprintf(f, "%s\n", argv[i]);
        fclose(f);
        return 0;
    }
    return 100;
}
