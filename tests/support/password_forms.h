#pragma once

// Test helper: the forms in which a program may keep a password's
// characters, and a search for them in a stretch of memory that takes
// nothing from the heap, so that it can run inside free() as well
// (freed_copies.cc, freed_watch.cc). A copy is any `run` characters of the
// password in a row (six in every test: shorter than any password, longer
// than a word that a program holds by chance) in one form:
//
//   an encoding  UTF-8, UTF-16 or UTF-32 (the two little-endian), and
//   a layout     packed, as a string of that encoding holds it (stride 1,
//                2 or 4: the unit's size), or one character's encoding at
//                the start of each record of a fixed size, the stride,
//                from one byte more than the unit to 64 bytes: an edit's
//                undo history keeps a typed character in each 16-byte
//                record, a shaper's buffer a code point in each of 20
//                bytes, a list of small structures a byte in each.
//
// A form's number is 100 × the encoding (0 UTF-8, 1 UTF-16, 2 UTF-32)
// plus the stride: 1 is UTF-8 as a string, 102 UTF-16 as a string, 116
// UTF-16 one character every 16 bytes, 204 UTF-32 as a string.
//
// A copy is counted once, however many of its runs match, and once alone
// where it reads in several forms (UTF-32 of ASCII reads as UTF-16 and
// UTF-8 one character every 4 bytes; a character over and over reads at
// every multiple of its size): a reading that lies within a copy counted
// in another form is that copy.

#include <cstddef>
#include <cstdint>

enum class password_encoding : uint8_t { utf8 = 0, utf16 = 1, utf32 = 2 };

constexpr size_t password_stride_max = 64;
constexpr size_t password_form_count = 300;
constexpr size_t password_run = 6;
// The longest password the forms hold, in UTF-8 bytes and in characters.
constexpr size_t password_bytes_max = 512;
constexpr size_t password_chars_max = 256;

constexpr size_t password_unit(password_encoding e)
{
    return e == password_encoding::utf8 ? 1 : e == password_encoding::utf16 ? 2 : 4;
}
constexpr size_t password_form(password_encoding e, size_t stride) { return size_t(e) * 100 + stride; }
constexpr password_encoding password_form_encoding(size_t form) { return password_encoding(form / 100); }
constexpr size_t password_form_stride(size_t form) { return form % 100; }
constexpr bool password_form_packed(size_t form)
{
    return password_form_stride(form) == password_unit(password_form_encoding(form));
}

// The password's characters in each encoding are kept scrambled
// (password_forms_key), so that a program that holds the forms holds no
// copy of its own to find.
struct password_forms {
    struct character {
        unsigned char bytes[3][4];
        uint8_t size[3];
    };
    character chars[password_chars_max];
    size_t char_count;
    size_t run;
    // For each encoding, the characters whose encoding begins with a byte:
    // the first index plus one (0: none), and from each index the next one.
    uint16_t first[3][256];
    uint16_t next[3][password_chars_max];
    // Bit e set: some character's encoding e begins with the byte.
    uint8_t leads[256];
};

// The last copy counted in each form, so that its later runs are not
// counted again: [start, end) in the program's addresses; empty at first.
struct password_forms_state {
    uint64_t start[password_form_count];
    uint64_t end[password_form_count];
};

constexpr unsigned char password_forms_key = 0x5A;

// False when the text is not UTF-8, longer than the forms hold, or shorter
// than `run` characters (two at least).
bool password_forms_make(password_forms& f, const char* utf8, size_t size, size_t run = password_run);

// Adds the copies that begin in [p, p + n) to `found` (password_form_count
// entries, by form number). `limit` bytes may be read from p (at least n):
// a copy that begins in the stretch may go on past it. `address` is p's
// address in the program whose memory it is.
void password_forms_count(const password_forms& f, password_forms_state& state, const unsigned char* p, size_t n,
                          size_t limit, uint64_t address, size_t* found);

// The forms in which the block [p, p + size) holds a copy, at most `max`
// of them, written to `forms` by number; returns how many: what a heap
// block given back still holds.
size_t password_forms_in_block(const password_forms& f, const unsigned char* p, size_t size, uint16_t* forms,
                               size_t max);
