// Test helper, loaded into a program with LD_PRELOAD: a save held at its
// last step. Once the file HELD_RENAME_ARM exists, a rename onto a path
// that ends as HELD_RENAME_NAME says writes its source (the save's
// temporary file) to HELD_RENAME_NOTE and waits until the file
// HELD_RENAME_MARK exists, or thirty seconds pass, before it renames. What
// another process does while a save is under way then happens there every
// time, however quickly the save would have run.
//
//   HELD_RENAME_NAME  the end of the held rename's target ("/t2-ui.ini")
//   HELD_RENAME_ARM   renames are held only once this file exists
//   HELD_RENAME_NOTE  gets the held rename's source, a line each
//   HELD_RENAME_MARK  the file whose making lets the rename go on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using rename_fn = int (*)(const char*, const char*);

bool held_target(const char* path)
{
    const char* name = std::getenv("HELD_RENAME_NAME");
    if (!path || !name || !*name)
        return false;
    const size_t n = std::strlen(path), m = std::strlen(name);
    return n >= m && std::strcmp(path + n - m, name) == 0;
}

void held_note(const char* text)
{
    const char* note = std::getenv("HELD_RENAME_NOTE");
    if (!note)
        return;
    const int fd = open(note, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A note not written leaves the test without it, which fails then.
    (void)!write(fd, text, std::strlen(text));
    (void)!write(fd, "\n", 1);
    close(fd);
}

} // namespace

extern "C" int rename(const char* from, const char* to)
{
    static const auto real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
    const char* arm = std::getenv("HELD_RENAME_ARM");
    const char* mark = std::getenv("HELD_RENAME_MARK");
    if (arm && mark && held_target(to) && access(arm, F_OK) == 0) {
        held_note(from);
        for (int i = 0; i < 3000 && access(mark, F_OK) != 0; ++i) {
            const timespec step{0, 10'000'000};
            nanosleep(&step, nullptr);
        }
    }
    return real(from, to);
}
