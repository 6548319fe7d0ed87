/*
 * Converts text for the user interface: formatting, decoding and encoding, and mapping a kernel's
 * machine name to a number. The functions stand apart from each other, except that
 * ui_os_machine_kind() passes the running kernel's name through ui_machine_kind_of().
 */
#include "client2/ui/text/ui_util.h"

#include "common/text_forms.h"
#include "common/uue.h"
#include "platform/os_version.h"

#include <cstdarg>
#include <cstdio>

std::string ui_str_format(const char* format, ...)
{
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n >= 0) {
        // vsnprintf also writes a terminating zero, which needs room here and is cut off
        // afterwards.
        out.resize(size_t(n) + 1);
        vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

bool ui_url_decode(std::string& s)
{
    if (s.find('%') == std::string::npos)
        return false;
    bool decoded = false;
    // The write index never passes the read index, which lets the decoding run in place. A decoded
    // byte is not read again, so "%2541" gives "%41".
    size_t w = 0;
    for (size_t r = 0; r < s.size(); r++) {
        int hi, lo;
        if (s[r] == '%' && r + 2 < s.size() && (hi = hex_value(s[r + 1])) >= 0 && (lo = hex_value(s[r + 2])) >= 0) {
            s[w++] = char(hi << 4 | lo);
            r += 2;
            decoded = true;
        } else {
            s[w++] = s[r];
        }
    }
    s.resize(w);
    return decoded;
}

std::string ui_hex_encode(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string ui_base64_encode(const std::string& bytes)
{
    return uue_encode(bytes);
}

int ui_machine_kind_of(const std::string& machine)
{
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return 1;
    if (machine == "x86_64")
        return 2;
    if (machine == "aarch64")
        return 3;
    return 0;
}

int ui_os_machine_kind()
{
    static const int kind = ui_machine_kind_of(os_kernel_get().machine);
    return kind;
}
