/*
 * Turns a run's records into two texts, a flat summary and a table with aligned columns, and
 * encodes a finished text as the bytes of a UTF-16 file. Both layouts take the result words from
 * diag_result_word, so they word a code alike. They use bare "\n"; diag_crlf converts a text
 * before it goes to diag_report_file, which leaves the line ends of that text as they are.
 */
#include "client2/ui/diagnosis/diag_report.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cstdio>

namespace {

// Appends the code point as UTF-16 little-endian.
void put_unit(std::string& out, uint32_t u)
{
    out += char(u & 0xFF);
    out += char(u >> 8 & 0xFF);
}

void put_code_point(std::string& out, uint32_t cp)
{
    // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper ten
    // bits 0x3D give 0xD83D and lower ten 0x200 give 0xDE00.
    if (cp < 0x10000) {
        put_unit(out, cp);
        return;
    }
    cp -= 0x10000;
    put_unit(out, 0xD800 | cp >> 10);
    put_unit(out, 0xDC00 | (cp & 0x3FF));
}

// UTF-8 to UTF-16LE; an invalid or cut-off sequence (an overlong form, a
// surrogate, a value above U+10FFFF) gives one U+FFFD for its first byte
// and decoding resumes at the next byte. A link's alias, for one, is
// whatever bytes the kernel holds.
void put_utf16le(std::string& out, const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // a lead of 0xF8 and above.
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        // The length is checked before the loop reads on, so a sequence cut off at the end is not
        // read past the text.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Indexed by length, the smallest code point that needs that many bytes. C0 AF decodes to
        // 0x2F, below 0x80, and is refused as overlong.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            put_unit(out, 0xFFFD);
            // Skipping one byte, not len, keeps a good character behind a broken lead: C3 41 gives
            // U+FFFD and then "A".
            i++;
            continue;
        }
        put_code_point(out, cp);
        i += len;
    }
}

} // namespace

std::string diag_result_word(uint32_t code)
{
    switch (code) {
    case 0:
        return diag_text_en(IDS_DIAG_RESULT_GREEN);
    case 1:
        return diag_text_en(IDS_DIAG_RESULT_YELLOW);
    case 2:
        return diag_text_en(IDS_DIAG_RESULT_RED);
    case diag_not_run:
        return diag_text_en(IDS_DIAG_RESULT_NOT_RUN);
    default:
        return "unknown";
    }
}

std::string build_report(const std::vector<diag_record>& records)
{
    std::string r = diag_text_en(IDS_DIAG_SUMMARY_HEADER) + "\n------------------------\n";
    const std::string test_name = diag_text_en(IDS_DIAG_SUMMARY_TESTNAME);
    const std::string result = diag_text_en(IDS_DIAG_SUMMARY_RESULT);
    const std::string details = diag_text_en(IDS_DIAG_COL4);
    for (const diag_record& rec : records) {
        // The name and info go in unpadded, with tabs between the fields; diag_report_view is the
        // one that aligns.
        r += "\n" + test_name + ": " + rec.name + "\t\t" + result + ": [" + diag_result_word(rec.code) + "] -> " +
             rec.info + "\n";
        if (!rec.details.empty())
            r += details + ": \n\n" + rec.details;
        r += "\n---------------------------------------------\n\n";
    }
    return r;
}

namespace {

// The columns a text takes in a fixed-pitch font: one per character.
size_t text_width(const std::string& s)
{
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are not counted, so a two-byte letter takes one column.
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// `width` must be at least the text's own width, as the subtraction is unsigned. "RED" in a column
// of 6 gets 3 + 2 blanks, the 2 being the gap to the next column.
void put_padded(std::string& out, const std::string& text, size_t width)
{
    out += text;
    out.append(width - text_width(text) + 2, ' ');
}

// Removes the line breaks (and "\r") that lead the text.
std::string without_leading_breaks(const std::string& text)
{
    const size_t first = text.find_first_not_of("\r\n");
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

std::string diag_report_view(const std::vector<diag_record>& records)
{
    const std::string heads[3] = {diag_text(IDS_DIAG_COL2), diag_text(IDS_DIAG_SUMMARY_RESULT),
                                  diag_text(IDS_DIAG_COL3)};
    // A first pass finds the widest cell of both padded columns, headings included, which meets
    // put_padded's precondition in the second pass.
    size_t name_width = text_width(heads[0]);
    size_t word_width = text_width(heads[1]);
    for (const diag_record& rec : records) {
        name_width = std::max(name_width, text_width(rec.name));
        word_width = std::max(word_width, text_width(diag_result_word(rec.code)));
    }
    const std::string header = diag_text(IDS_DIAG_SUMMARY_HEADER);
    std::string r = header + "\n" + std::string(text_width(header), '-') + "\n\n";
    put_padded(r, heads[0], name_width);
    put_padded(r, heads[1], word_width);
    r += heads[2] + "\n";
    for (const diag_record& rec : records) {
        put_padded(r, rec.name, name_width);
        put_padded(r, diag_result_word(rec.code), word_width);
        r += rec.info;
        // Each details line below the test's line, indented by four blanks
        // and its tabs made four blanks each.
        const std::string details = without_leading_breaks(rec.details);
        // A final "\n" adds no empty row, since `at` then equals the size and the loop ends.
        // Without one, `at` ends one past the size, which stops the loop too.
        size_t at = 0;
        while (at < details.size()) {
            size_t end = details.find('\n', at);
            if (end == std::string::npos)
                end = details.size();
            r += "\n    ";
            for (size_t i = at; i < end; ++i) {
                if (details[i] == '\t')
                    r += "    ";
                else if (details[i] != '\r')
                    r += details[i];
            }
            at = end + 1;
        }
        // Breaks are put before each details line, so this one ends the test's last line with or
        // without details.
        r += "\n";
    }
    return r;
}

std::string diag_details_view(const std::string& details)
{
    return without_leading_breaks(details);
}

std::string diag_crlf(const std::string& text)
{
    std::string out;
    // Room for about one line break in 16 bytes; a text with more merely grows the string again.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // The input must have bare "\n": a "\r\n" would come out as "\r\r\n", so a text is
        // converted once only.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string diag_report_file(const std::string& text, const local_time& now)
{
    char date[64];
    snprintf(date, sizeof date, "%04d - %02d/%02d %02d:%02d:%02d.%03d ", now.year, now.month, now.day, now.hour,
             now.minute, now.second, now.msec);
    std::string out;
    // The mark goes out low byte first, as FF FE, which tells a reader the byte order.
    put_unit(out, 0xFEFF);
    put_utf16le(out, diag_text_en(IDS_DIAG_FILE_HEADER) + "\r\n" + diag_text_en(IDS_DIAG_FILE_DATE) + date +
                         "\r\n\r\n" + text);
    return out;
}
