/*
 * Converts text between UTF-16 and the environment's character set by running iconv over a fixed
 * buffer. Both directions go through convert and take the codeset name from locale_charset, which
 * looks it up once. A later change of the environment therefore has no effect on conversions.
 */
#include "platform/locale_charset.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

bool convert(const char* to, const char* from, const char* in, size_t in_bytes, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char buf[256];
    char* src = const_cast<char*>(in);
    bool ok = true;
    // iconv advances src and lowers in_bytes as it consumes input, so after E2BIG (buffer full)
    // the next round resumes where it stopped. Other errors, including a sequence cut short at the
    // end, fail the call. Empty input succeeds with empty output.
    while (in_bytes) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &in_bytes, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// glibc names host-order UTF-16 without a byte-order mark by its order.
const char* utf16_name()
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "UTF-16LE";
#else
    return "UTF-16BE";
#endif
}

} // namespace

const std::string& locale_charset()
{
    // Computed on first use, under the static-initialisation lock.
    static const std::string name = [] {
        // Stays in place when newlocale fails or the codeset is empty.
        std::string n = "ANSI_X3.4-1968";
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (loc) {
            const char* cs = nl_langinfo_l(CODESET, loc);
            if (cs && *cs)
                n = cs;
            // The codeset string may belong to loc, so it is copied into n before this.
            freelocale(loc);
        }
        return n;
    }();
    return name;
}

bool locale_is_utf8() { return locale_charset() == "UTF-8"; }

bool locale_from_utf16(const char16_t* text, size_t n, std::string& out)
{
    // iconv counts bytes: 5 UTF-16 units are passed as 10.
    return convert(locale_charset().c_str(), utf16_name(), reinterpret_cast<const char*>(text), n * 2, out);
}

bool locale_to_utf16(const char* text, size_t n, std::u16string& out)
{
    std::string bytes;
    out.clear();
    if (!convert(utf16_name(), locale_charset().c_str(), text, n, bytes))
        return false;
    out.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    return true;
}
