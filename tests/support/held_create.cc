// Test helper, loaded into a script and all it runs with LD_PRELOAD: the
// file whose path ends as HELD_CREATE_NAME says is made (an open with
// O_CREAT, as a shell's redirection makes it) only once another process
// has looked for it (stat, access, or an open without O_CREAT), or after
// twenty seconds. A script that reads the file its background job makes,
// without waiting for it, then finds none however quickly the job would
// have run: the order that a busy machine sometimes gives, every time.
//
//   HELD_CREATE_NAME  the end of the held file's path ("/testserver.log")
//   HELD_CREATE_MARK  the file that the helper makes when the held file is
//                     first looked for; the maker waits for it
//   HELD_CREATE_NOTE  gets the held file's path when its maker waits, so
//                     that a test knows the folder a script made

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using stat_fn = int (*)(const char*, struct stat*);
using access_fn = int (*)(const char*, int);

template <typename F> F held_next(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

bool held_name(const char* path)
{
    const char* name = std::getenv("HELD_CREATE_NAME");
    if (!path || !name || !*name)
        return false;
    const size_t n = std::strlen(path), m = std::strlen(name);
    return n >= m && std::strcmp(path + n - m, name) == 0;
}

void held_write(const char* path, const char* text)
{
    static const auto real_open = held_next<open_fn>("open");
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // A note not written leaves the test without it, which fails then.
    (void)!write(fd, text, std::strlen(text));
    close(fd);
}

// Someone other than the maker looks for the held file.
void held_looked(const char* path)
{
    const char* mark = std::getenv("HELD_CREATE_MARK");
    if (mark && held_name(path))
        held_write(mark, "looked\n");
}

void held_before_create(const char* path, int flags)
{
    const char* mark = std::getenv("HELD_CREATE_MARK");
    if (!(flags & O_CREAT) || !mark || !held_name(path))
        return;
    if (const char* note = std::getenv("HELD_CREATE_NOTE")) {
        held_write(note, path);
        held_write(note, "\n");
    }
    static const auto real_access = held_next<access_fn>("access");
    for (int i = 0; i < 2000 && real_access(mark, F_OK) != 0; ++i) {
        const timespec step{0, 10'000'000};
        nanosleep(&step, nullptr);
    }
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const auto real = held_next<open_fn>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (flags & O_CREAT)
        held_before_create(path, flags);
    else
        held_looked(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    static const auto real = held_next<openat_fn>("openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (flags & O_CREAT)
        held_before_create(path, flags);
    else
        held_looked(path);
    return real(dir, path, flags, mode);
}

int stat(const char* path, struct stat* st)
{
    static const auto real = held_next<stat_fn>("stat");
    held_looked(path);
    return real(path, st);
}

int access(const char* path, int mode)
{
    static const auto real = held_next<access_fn>("access");
    held_looked(path);
    return real(path, mode);
}

} // extern "C"
