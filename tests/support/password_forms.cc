#include "support/password_forms.h"

#include <cstring>

namespace {

unsigned pf_read16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

constexpr char16_t scramble16 = char16_t(password_forms_key << 8 | password_forms_key);

// Whether the copy at `at` in form `s` continues one counted already.
bool pf_counted(password_forms_state& state, size_t s, uint64_t at)
{
    if (state.count[s] == 0 || at < state.start[s])
        return false;
    const uint64_t step = s == 1 ? 1 : s;
    return (at - state.start[s]) % step == 0 && (at - state.start[s]) / step < state.count[s];
}

} // namespace

bool password_forms_make(password_forms& f, const char* utf8, size_t size, size_t utf8_run, size_t unit_run)
{
    if (size > sizeof f.utf8 || utf8_run == 0 || unit_run == 0)
        return false;
    f = password_forms{};
    std::memcpy(f.utf8, utf8, size);
    f.utf8_size = size;
    f.utf8_run = utf8_run;
    f.unit_run = unit_run;
    for (size_t i = 0; i < size;) {
        const unsigned char c = f.utf8[i];
        const size_t len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        if (len == 0 || i + len > size)
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; k++)
            cp = cp << 6 | (f.utf8[i + k] & 0x3F);
        i += len;
        if (f.unit_count + 2 > sizeof f.units / sizeof f.units[0])
            return false;
        if (cp >= 0x10000) {
            f.units[f.unit_count++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            f.units[f.unit_count++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            f.units[f.unit_count++] = char16_t(cp);
        }
    }
    for (size_t i = f.unit_count; i-- > 0;) {
        f.unit_next[i] = f.unit_first[f.units[i]];
        f.unit_first[f.units[i]] = uint16_t(i + 1);
        f.units[i] ^= scramble16;
    }
    for (size_t i = f.utf8_size; i-- > 0;) {
        f.byte_next[i] = f.byte_first[f.utf8[i]];
        f.byte_first[f.utf8[i]] = uint16_t(i + 1);
        f.utf8[i] ^= password_forms_key;
    }
    return f.utf8_size >= utf8_run && f.unit_count >= unit_run;
}

void password_forms_count(const password_forms& f, password_forms_state& state, const unsigned char* p, size_t n,
                          size_t limit, uint64_t address, size_t* found)
{
    for (size_t i = 0; i < n; i++) {
        const unsigned char* at = p + i;
        // UTF-8: the longest run of the password's bytes from here.
        if (f.byte_first[*at] && limit - i >= f.utf8_run && !pf_counted(state, 1, address + i)) {
            for (size_t j = f.byte_first[*at] - 1u; j + f.utf8_run <= f.utf8_size; j = f.byte_next[j] - 1u) {
                size_t len = 0;
                while (j + len < f.utf8_size && len < limit - i && f.utf8[j + len] == (at[len] ^ password_forms_key))
                    len++;
                if (len >= f.utf8_run) {
                    found[1]++;
                    state.start[1] = address + i;
                    state.count[1] = len;
                    break;
                }
                if (!f.byte_next[j])
                    break;
            }
        }
        // UTF-16 at each stride.
        if (limit - i < 2 || !f.unit_first[pf_read16(at)])
            continue;
        const unsigned v = pf_read16(at);
        for (size_t s = 2; s <= password_stride_max; s++) {
            if ((f.unit_run - 1) * s + 2 > limit - i || pf_counted(state, s, address + i))
                continue;
            for (size_t j = f.unit_first[v] - 1u; j + f.unit_run <= f.unit_count; j = f.unit_next[j] - 1u) {
                size_t len = 1;
                while (j + len < f.unit_count && len * s + 2 <= limit - i &&
                       f.units[j + len] == (pf_read16(at + len * s) ^ scramble16))
                    len++;
                // A password of one character over and over reads at any
                // even stride inside its own UTF-16: that copy was counted.
                const uint64_t from = address + i, to = from + (len - 1) * s + 2;
                if (len >= f.unit_run && s > 2 && state.count[2] && from >= state.start[2] &&
                    to <= state.start[2] + 2 * state.count[2])
                    break;
                if (len >= f.unit_run) {
                    found[s]++;
                    state.start[s] = address + i;
                    state.count[s] = len;
                    break;
                }
                if (!f.unit_next[j])
                    break;
            }
        }
    }
}

uint64_t password_forms_in_block(const password_forms& f, const unsigned char* p, size_t size)
{
    size_t found[password_stride_max + 1] = {};
    password_forms_state state = {};
    password_forms_count(f, state, p, size, size, reinterpret_cast<uintptr_t>(p), found);
    uint64_t forms = 0;
    for (size_t form = 1; form <= password_stride_max; form++)
        if (found[form])
            forms |= uint64_t(1) << form;
    return forms;
}
