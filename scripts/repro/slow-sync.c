// LD_PRELOAD helper for the restore-and-close repro: every fsync and fdatasync of the program takes SLOW_SYNC_MS
// milliseconds (200 when unset) longer, as on a slow or busy disk, where syncing a saved file takes that long.
// cc -O2 -shared -fPIC -o slow-sync.so slow-sync.c -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void slow_down(void)
{
    const char* v = getenv("SLOW_SYNC_MS");
    const long ms = v ? atol(v) : 200;
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow_down();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slow_down();
    return real(fd);
}
