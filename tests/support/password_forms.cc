#include "support/password_forms.h"

#include <cstring>

namespace {

constexpr password_encoding pf_encodings[] = {password_encoding::utf32, password_encoding::utf16,
                                              password_encoding::utf8};

// Whether a reading of form `form` at `at` continues the copy counted last
// in that form: a later record of it, or for a packed one any byte inside.
bool pf_counted(const password_forms_state& state, size_t form, uint64_t at)
{
    if (at < state.start[form] || at >= state.end[form])
        return false;
    return password_form_packed(form) || (at - state.start[form]) % password_form_stride(form) == 0;
}

// Whether [from, to) lies within the copy counted last in another form.
bool pf_within_other(const password_forms_state& state, size_t form, uint64_t from, uint64_t to)
{
    for (size_t g = 0; g < password_form_count; g++)
        if (g != form && state.end[g] > state.start[g] && state.start[g] <= from && to <= state.end[g])
            return true;
    return false;
}

// How many characters of the password from index `j` `at` holds in
// encoding `e`, one every `stride` bytes (0: packed), within `avail`
// bytes; `end` gets the end of the last one's bytes.
size_t pf_match(const password_forms& f, size_t j, size_t e, size_t stride, const unsigned char* at, size_t avail,
                size_t& end)
{
    size_t len = 0, offset = 0;
    end = 0;
    for (; j + len < f.char_count; len++) {
        const password_forms::character& c = f.chars[j + len];
        const size_t size = c.size[e];
        if (stride) {
            offset = len * stride;
            if (size > stride)
                break;
        }
        if (offset + size > avail)
            break;
        size_t k = 0;
        while (k < size && c.bytes[e][k] == (at[offset + k] ^ password_forms_key))
            k++;
        if (k < size)
            break;
        end = offset + size;
        if (!stride)
            offset += size;
    }
    return len;
}

// Counts the copy of form `form` that a match of `len` characters ending
// `end` bytes past `from` is, unless it is one counted already.
void pf_note(const password_forms& f, password_forms_state& state, size_t form, uint64_t from, size_t len,
             size_t end, size_t* found)
{
    if (len < f.run || pf_within_other(state, form, from, from + end))
        return;
    found[form]++;
    state.start[form] = from;
    state.end[form] = from + end;
}

} // namespace

bool password_forms_make(password_forms& f, const char* utf8, size_t size, size_t run)
{
    if (size > password_bytes_max || run < 2)
        return false;
    f = password_forms{};
    f.run = run;
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    bool valid = true;
    for (size_t i = 0; i < size && valid;) {
        const unsigned char c = in[i];
        const size_t len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        if (len == 0 || i + len > size || f.char_count == password_chars_max) {
            valid = false;
            break;
        }
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++)
            cp = cp << 6 | (in[i + k] & 0x3F);
        password_forms::character& ch = f.chars[f.char_count++];
        std::memcpy(ch.bytes[0], in + i, len);
        ch.size[0] = uint8_t(len);
        if (cp >= 0x10000) {
            const uint32_t hi = 0xD800 + ((cp - 0x10000) >> 10), lo = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            const unsigned char units[4] = {uint8_t(hi), uint8_t(hi >> 8), uint8_t(lo), uint8_t(lo >> 8)};
            std::memcpy(ch.bytes[1], units, 4);
            ch.size[1] = 4;
        } else {
            ch.bytes[1][0] = uint8_t(cp);
            ch.bytes[1][1] = uint8_t(cp >> 8);
            ch.size[1] = 2;
        }
        for (size_t k = 0; k < 4; k++)
            ch.bytes[2][k] = uint8_t(cp >> (8 * k));
        ch.size[2] = 4;
        i += len;
    }
    for (size_t e = 0; e < 3; e++) {
        for (size_t j = f.char_count; j-- > 0;) {
            const unsigned char lead = f.chars[j].bytes[e][0];
            f.next[e][j] = f.first[e][lead];
            f.first[e][lead] = uint16_t(j + 1);
            f.leads[lead] |= uint8_t(1u << e);
        }
    }
    for (size_t j = 0; j < f.char_count; j++)
        for (auto& encoded : f.chars[j].bytes)
            for (unsigned char& b : encoded)
                b ^= password_forms_key;
    return valid && f.char_count >= run;
}

void password_forms_count(const password_forms& f, password_forms_state& state, const unsigned char* p, size_t n,
                          size_t limit, uint64_t address, size_t* found)
{
    for (size_t i = 0; i < n; i++) {
        const unsigned char* at = p + i;
        const uint8_t leads = f.leads[*at];
        if (!leads)
            continue;
        const uint64_t from = address + i;
        const size_t avail = limit - i;
        // The widest encoding first: its copy holds the narrower readings.
        for (const password_encoding enc : pf_encodings) {
            const size_t e = size_t(enc);
            if (!(leads >> e & 1))
                continue;
            const size_t unit = password_unit(enc);
            const size_t packed = password_form(enc, unit);
            // The candidates in the order of the password; the list ends in
            // an index past any run.
            for (size_t j = f.first[e][*at] - 1u; j + f.run <= f.char_count; j = f.next[e][j] - 1u) {
                size_t end = 0;
                const size_t len = pf_match(f, j, e, 0, at, avail, end);
                if (len == 0)
                    continue; // another character with the same first byte
                if (!pf_counted(state, packed, from))
                    pf_note(f, state, packed, from, len, end, found);
                // One character in each record: the next one's first byte
                // at each distance is a stride to try.
                const unsigned char second = f.chars[j + 1].bytes[e][0] ^ password_forms_key;
                const size_t window = avail > password_stride_max + 1 ? password_stride_max + 1 : avail;
                for (size_t s = unit + 1; s < window; s++) {
                    const void* hit = std::memchr(at + s, second, window - s);
                    if (!hit)
                        break;
                    s = size_t(static_cast<const unsigned char*>(hit) - at);
                    const size_t form = password_form(enc, s);
                    if (!pf_counted(state, form, from)) {
                        const size_t run = pf_match(f, j, e, s, at, avail, end);
                        pf_note(f, state, form, from, run, end, found);
                    }
                }
            }
        }
    }
}

size_t password_forms_in_block(const password_forms& f, const unsigned char* p, size_t size, uint16_t* forms,
                               size_t max)
{
    size_t found[password_form_count] = {};
    password_forms_state state = {};
    password_forms_count(f, state, p, size, size, reinterpret_cast<uintptr_t>(p), found);
    size_t n = 0;
    for (size_t form = 0; form < password_form_count && n < max; form++)
        if (found[form])
            forms[n++] = uint16_t(form);
    return n;
}
