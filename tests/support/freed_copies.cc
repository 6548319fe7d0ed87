// Test helper, loaded into a program under test with LD_PRELOAD: it looks
// into every heap block that the program gives back, before the heap takes
// it, and notes each block that still holds one of the test's needles. A
// block given back as it was stays in memory only until the heap hands it
// out again, which in a busy program is a matter of moments, so a later
// look at the memory would rarely see it; this one sees each one.
//
//   FREED_COPIES_NEEDLES  the needles, in hex, separated by commas
//   FREED_COPIES_LOG      the file that gets a line "<needle's index>" for
//                         each block given back with that needle in it
//
// Nothing in here takes memory from the heap, which it stands in front of.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

extern "C" {
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t n);
}

namespace {

constexpr size_t needle_max = 64;
constexpr size_t needles_max = 64;

struct needle {
    unsigned char bytes[needle_max];
    size_t size;
};

needle needles[needles_max];
size_t needle_count = 0;
int log_fd = -1;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

__attribute__((constructor)) void load()
{
    const char* list = std::getenv("FREED_COPIES_NEEDLES");
    const char* path = std::getenv("FREED_COPIES_LOG");
    if (!list || !path)
        return;
    for (const char* at = list; *at && needle_count < needles_max;) {
        needle& n = needles[needle_count];
        n.size = 0;
        while (*at && *at != ',') {
            const int hi = hex_value(at[0]);
            const int lo = at[1] ? hex_value(at[1]) : -1;
            if (hi < 0 || lo < 0 || n.size == needle_max)
                return;
            n.bytes[n.size++] = static_cast<unsigned char>(hi << 4 | lo);
            at += 2;
        }
        if (n.size > 0)
            needle_count++;
        if (*at == ',')
            at++;
    }
    log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// A bit for each needle that the block holds.
unsigned long long held(void* p)
{
    if (!p || log_fd < 0)
        return 0;
    const size_t size = malloc_usable_size(p);
    unsigned long long found = 0;
    for (size_t i = 0; i < needle_count; i++)
        if (memmem(p, size, needles[i].bytes, needles[i].size))
            found |= 1ull << i;
    return found;
}

void note(unsigned long long found)
{
    for (size_t i = 0; i < needle_count; i++) {
        if (!(found >> i & 1))
            continue;
        char line[8];
        size_t n = 0;
        if (i >= 10)
            line[n++] = char('0' + i / 10);
        line[n++] = char('0' + i % 10);
        line[n++] = '\n';
        [[maybe_unused]] const ssize_t written = write(log_fd, line, n);
    }
}

} // namespace

extern "C" void free(void* p)
{
    note(held(p));
    __libc_free(p);
}

// A block that realloc moves is given back by the heap itself, as it was.
extern "C" void* realloc(void* p, size_t n)
{
    const unsigned long long found = held(p);
    void* moved = __libc_realloc(p, n);
    if (p && (n == 0 || (moved && moved != p)))
        note(found);
    return moved;
}
