// Test helper, loaded into a program under test with LD_PRELOAD: it looks
// into every heap block that the program gives back, before the heap takes
// it, and notes each block that still holds one of the test's passwords in
// any of the forms of password_forms.h (any six characters of it in UTF-8,
// UTF-16 or UTF-32, as a string or one character in each record of up to
// 64 bytes). A block given back as it was stays in
// memory only until the heap hands it out again, which in a busy program is
// a matter of moments, so a later look at the memory would rarely see it;
// this one sees each one.
//
//   FREED_COPIES_PASSWORDS  the passwords in UTF-8, in hex, separated by
//                         commas
//   FREED_COPIES_LOG      the file that gets a line "p<password's index>
//                         <form>" for each block given back with a copy in
//                         that form (its number, password_forms.h)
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
        char text[password_bytes_max];
        size_t size = 0;
        while (*at && *at != ',') {
            const int hi = hex_value(at[0]);
            const int lo = at[1] ? hex_value(at[1]) : -1;
            if (hi < 0 || lo < 0 || size == sizeof text)
                return;
            text[size++] = static_cast<char>(hi << 4 | lo);
            at += 2;
        }
        if (password_forms_make(passwords[password_count], text, size))
            password_count++;
        explicit_bzero(text, sizeof text);
        if (*at == ',')
            at++;
    }
    log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// For each password, the forms that the block holds a copy in.
struct password_hits {
    uint16_t forms[passwords_max][password_form_count];
    size_t count[passwords_max];
};

password_hits passwords_held(void* p)
{
    password_hits hits;
    for (size_t k = 0; k < password_count; k++)
        hits.count[k] = 0;
    if (!p || log_fd < 0)
        return hits;
    const size_t size = malloc_usable_size(p);
    for (size_t k = 0; k < password_count; k++)
        hits.count[k] = password_forms_in_block(passwords[k], static_cast<const unsigned char*>(p), size,
                                                hits.forms[k], password_form_count);
    return hits;
}

void note(const password_hits& hits)
{
    for (size_t k = 0; k < password_count; k++) {
        for (size_t i = 0; i < hits.count[k]; i++) {
            const size_t form = hits.forms[k][i];
            char line[16];
            size_t n = 0;
            line[n++] = 'p';
            if (k >= 10)
                line[n++] = char('0' + k / 10);
            line[n++] = char('0' + k % 10);
            line[n++] = ' ';
            if (form >= 100)
                line[n++] = char('0' + form / 100);
            if (form >= 10)
                line[n++] = char('0' + form / 10 % 10);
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
