// Test helper, loaded into a program under test with LD_PRELOAD: it looks
// into every heap block that the program gives back, before the heap takes
// it, and notes each block that still holds one of the test's passwords in
// any of the forms of password_forms.h (UTF-8, UTF-16, one UTF-16 unit at a
// fixed stride up to 32 bytes). A block given back as it was stays in
// memory only until the heap hands it out again, which in a busy program is
// a matter of moments, so a later look at the memory would rarely see it;
// this one sees each one.
//
//   FREED_COPIES_PASSWORDS  the passwords in UTF-8, in hex, separated by
//                         commas
//   FREED_COPIES_LOG      the file that gets a line "p<password's index>
//                         <form>" for each block given back with a copy in
//                         that form (1 UTF-8, 2 to 32 UTF-16 at that stride)
//
// Nothing in here takes memory from the heap, which it stands in front of,
// and it keeps the passwords scrambled, so that the program holds no copy
// of the library's own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "support/password_forms.h"

extern "C" {
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t n);
}

namespace {

constexpr size_t passwords_max = 16;
// A run long enough to be the password's and no other text's, short enough
// that a block of a few records shows it.
constexpr size_t utf8_run = 12;
constexpr size_t unit_run = 6;
password_forms passwords[passwords_max];
size_t password_count = 0;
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
    const char* list = std::getenv("FREED_COPIES_PASSWORDS");
    const char* path = std::getenv("FREED_COPIES_LOG");
    if (!list || !path)
        return;
    for (const char* at = list; *at && password_count < passwords_max;) {
        char text[sizeof passwords[0].utf8];
        size_t size = 0;
        while (*at && *at != ',') {
            const int hi = hex_value(at[0]);
            const int lo = at[1] ? hex_value(at[1]) : -1;
            if (hi < 0 || lo < 0 || size == sizeof text)
                return;
            text[size++] = static_cast<char>(hi << 4 | lo);
            at += 2;
        }
        if (password_forms_make(passwords[password_count], text, size, utf8_run, unit_run))
            password_count++;
        explicit_bzero(text, sizeof text);
        if (*at == ',')
            at++;
    }
    log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// For each password, a bit for each form that the block holds a copy in.
struct password_hits {
    uint64_t forms[passwords_max];
};

password_hits passwords_held(void* p)
{
    password_hits hits = {};
    if (!p || log_fd < 0)
        return hits;
    const size_t size = malloc_usable_size(p);
    for (size_t k = 0; k < password_count; k++)
        hits.forms[k] = password_forms_in_block(passwords[k], static_cast<const unsigned char*>(p), size);
    return hits;
}

void note(const password_hits& hits)
{
    for (size_t k = 0; k < password_count; k++) {
        for (size_t form = 1; form <= password_stride_max; form++) {
            if (!(hits.forms[k] >> form & 1))
                continue;
            char line[16];
            size_t n = 0;
            line[n++] = 'p';
            if (k >= 10)
                line[n++] = char('0' + k / 10);
            line[n++] = char('0' + k % 10);
            line[n++] = ' ';
            if (form >= 10)
                line[n++] = char('0' + form / 10);
            line[n++] = char('0' + form % 10);
            line[n++] = '\n';
            [[maybe_unused]] const ssize_t written = write(log_fd, line, n);
        }
    }
}

} // namespace

extern "C" void free(void* p)
{
    note(passwords_held(p));
    __libc_free(p);
}

// A block that realloc moves is given back by the heap itself, as it was.
extern "C" void* realloc(void* p, size_t n)
{
    const password_hits hits = passwords_held(p);
    void* moved = __libc_realloc(p, n);
    if (p && (n == 0 || (moved && moved != p)))
        note(hits);
    return moved;
}
