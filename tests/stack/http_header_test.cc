/*
 * Checks the HTTP response header helpers one at a time: cutting a buffer into lines, then reading
 * the status, the body length and the redirect target. Each test walks a table of inputs and
 * expected results, and a failed check prints the input it was working on. The parsers get
 * hand-written line lists, not the splitter's output, so a fault in one helper does not show up in
 * the tests of the others.
 */
#include "stack/http_header.h"

#include <gtest/gtest.h>

using lines_t = std::vector<std::string_view>;

TEST(http_header, split_lines_finds_the_blank_line)
{
    struct row {
        std::string in;
        bool ok;
        // Finished lines without their terminators or the closing blank line. They are expected
        // even when ok is false: an unfinished "A: b" still leaves the status line here.
        lines_t lines;
        std::string rest; // what the range holds afterwards
    } rows[] = {
        {"", true, {}, ""},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", true, {"HTTP/1.1 200 OK", "A: b"}, "body"},
        {"http/1.0 200\n\nx", true, {"http/1.0 200"}, "x"},
        // Only the status line so far: true, but the begin does not move.
        {"HTTP/1.1 200 OK\r\n", true, {"HTTP/1.1 200 OK"}, "HTTP/1.1 200 OK\r\n"},
        {"HTTP/1.1 200 OK\r\nA: b", false, {"HTTP/1.1 200 OK"}, "HTTP/1.1 200 OK\r\nA: b"},
        {"\r\nrest", true, {}, "rest"},
        // A bare LF is a terminator only when no CR LF is left.
        {"a\nb\r\n\r\n", true, {"a\nb"}, ""},
    };
    for (const row& r : rows) {
        std::string_view range = r.in;
        // The old entry must be gone afterwards, even for empty input, so appending to the vector
        // would fail.
        lines_t lines{"stale"};
        EXPECT_EQ(http_split_lines(range, lines), r.ok) << r.in;
        EXPECT_EQ(lines, r.lines) << r.in;
        EXPECT_EQ(range, r.rest) << r.in;
    }
}

// The prefix matches in any case and any minor version passes, but the code must be exactly three
// digits: 20, 2000 and 2x0 all fail.
TEST(http_header, parse_status)
{
    struct row {
        const char* line;
        bool ok;
        uint32_t status;
    } rows[] = {
        {"HTTP/1.1 200 OK", true, 200},
        {"http/1.0 404", true, 404},
        {"HtTp/1.x 407 Proxy Authentication Required", true, 407},
        {"HTTP/1.1 20 OK", false, 0},
        {"HTTP/1.1 2000", false, 0},
        {"HTTP/1.1 2x0 OK", false, 0},
        {"HTTP/2 200 OK", false, 0},
        {"HTTP/1.1", false, 0},
        {"HTTP/1.1 ", false, 0},
        {"ICY 200 OK", false, 0},
    };
    for (const row& r : rows) {
        uint32_t status = 0;
        EXPECT_EQ(http_parse_status(r.line, status), r.ok) << r.line;
        // The status after a failure is left open, so the 0 in the failing rows is only a filler.
        if (r.ok) {
            EXPECT_EQ(status, r.status) << r.line;
        }
    }
}

// The first usable header in line order decides: chunked before "Content-Length: 9" gives 0, the
// reverse order gives 9. The first line is taken as the status line and not searched.
TEST(http_header, parse_length)
{
    struct row {
        lines_t lines;
        bool ok;
        uint32_t length;
    } rows[] = {
        {{"HTTP/1.1 200 OK", "Content-Length: 1234"}, true, 1234},
        {{"HTTP/1.1 200 OK", "content-length:5"}, true, 5},
        {{"HTTP/1.1 200 OK", "Content-Length: 0"}, true, 0},
        {{"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked"}, true, 0},
        {{"HTTP/1.1 200 OK", "Transfer-Encoding: CHUNKED"}, false, 0},
        {{"HTTP/1.1 200 OK", "Server: x", "Transfer-Encoding: chunked", "Content-Length: 9"}, true, 0},
        {{"HTTP/1.1 200 OK", "Content-Length: 9", "Transfer-Encoding: chunked"}, true, 9},
        {{"HTTP/1.1 200 OK", "Server: x"}, false, 0},
        {{"Content-Length: 5"}, false, 0},
        {{"HTTP/1.1 200 OK", "Content-Length: x"}, false, 0},
        // A sign or a value past 32 bits must not become another length;
        // 4294967296 would otherwise wrap to 0, the chunked marker.
        {{"HTTP/1.1 200 OK", "Content-Length: -1"}, false, 0},
        {{"HTTP/1.1 200 OK", "Content-Length: 4294967296"}, false, 0},
        {{"HTTP/1.1 200 OK", "Content-Length: 4294967295"}, true, 4294967295u},
    };
    for (const row& r : rows) {
        // 77 appears in no row, so a failing call has to write 0 itself to pass.
        uint32_t length = 77;
        // back() needs at least one line in every row.
        EXPECT_EQ(http_parse_length(r.lines, length), r.ok) << r.lines.back();
        EXPECT_EQ(length, r.length) << r.lines.back();
    }
}

// An empty value does not end the search: "Location: " is passed over and the later "location: /b"
// is found.
TEST(http_header, find_location)
{
    struct row {
        lines_t lines;
        bool ok;
        std::string value;
    } rows[] = {
        {{"HTTP/1.1 302 Found", "Location: http://x/"}, true, "http://x/"},
        {{"HTTP/1.1 302 Found", "LOCATION:\thttp://x/"}, true, "http://x/"},
        // Without a blank after the colon the value starts right there.
        {{"HTTP/1.1 302 Found", "Location:http://x/"}, true, "http://x/"},
        {{"HTTP/1.1 302 Found", "Location: ", "location: /b"}, true, "/b"},
        {{"HTTP/1.1 302 Found", "Server: x"}, false, ""},
        {{"Location: http://x/"}, false, ""},
    };
    for (const row& r : rows) {
        // A failed search must clear this to an empty string.
        std::string value = "stale";
        EXPECT_EQ(http_find_location(r.lines, value), r.ok) << r.lines.back();
        EXPECT_EQ(value, r.value) << r.lines.back();
    }
}
