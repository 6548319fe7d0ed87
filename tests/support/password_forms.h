#pragma once

// Test helper: the forms in which a program may keep a password's
// characters, and a search for them in a stretch of memory that takes
// nothing from the heap, so that it can run inside free() as well
// (freed_copies.cc):
//
//   UTF-8      any `utf8_run` bytes of the password's UTF-8 in a row;
//   UTF-16     any `unit_run` of its UTF-16 code units in a row, each at
//              the same distance (stride) from the one before, from 2
//              bytes (UTF-16 as a string holds it) to 32: one character
//              in each record, as an edit's undo history keeps them (16
//              bytes each) or a shaper's buffer (a code point in 4 of 20
//              bytes, which for a character of the BMP is its unit).
//
// A copy is counted once, however many of its runs match.

#include <cstddef>
#include <cstdint>

constexpr size_t password_stride_max = 32;

// The password's bytes and units are kept scrambled (password_forms_key),
// so that a program that holds the forms holds no copy of its own to find.
struct password_forms {
    unsigned char utf8[512];
    size_t utf8_size;
    char16_t units[256];
    size_t unit_count;
    size_t utf8_run;
    size_t unit_run;
    // Where each code unit and each byte occurs: the first index plus one
    // (0: nowhere), and from each index the next one of the same value.
    uint16_t unit_first[65536];
    uint16_t unit_next[256];
    uint16_t byte_first[256];
    uint16_t byte_next[512];
};

// Where the last copy found in each form began and how far it went, so
// that its later runs are not counted again; zero at first.
struct password_forms_state {
    uint64_t start[password_stride_max + 1];
    uint64_t count[password_stride_max + 1];
};

constexpr unsigned char password_forms_key = 0x5A;

// False when the text is not UTF-8, longer than the forms hold, or shorter
// than a run.
bool password_forms_make(password_forms& f, const char* utf8, size_t size, size_t utf8_run, size_t unit_run);

// Adds the copies that begin in [p, p + n) to `found` (password_stride_max
// + 1 entries): found[1] in UTF-8, found[s] in UTF-16 at stride s (2 to
// 32); found[0] is not used. `limit` bytes may be read from p (at least
// n): a copy that begins in the stretch may go on past it. `address` is
// p's address in the program whose memory it is.
void password_forms_count(const password_forms& f, password_forms_state& state, const unsigned char* p, size_t n,
                          size_t limit, uint64_t address, size_t* found);

// The forms in which the block [p, p + size) holds a copy, as a bit each
// (1 << 1 UTF-8, 1 << s UTF-16 at stride s): what a heap block given back
// still holds.
uint64_t password_forms_in_block(const password_forms& f, const unsigned char* p, size_t size);
