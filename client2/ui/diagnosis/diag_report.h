#pragma once

// The self-diagnosis' summary report and its report file. Texts are UTF-8
// here; the file is written in UTF-16.

#include <cstdint>
#include <string>
#include <vector>

struct local_time;

// What the window keeps of one test for the report. A test that a stopped
// run did not reach keeps its name and the code diag_not_run, which the
// report words "not run" (never "GREEN" for a test that did not run).
struct diag_record {
    std::string name;
    std::string info;
    std::string details;
    uint32_t code = 0;
};

inline constexpr uint32_t diag_not_run = 0xFFFFFFFF;

// "GREEN", "YELLOW" or "RED" for the codes 0 to 2, "not run" for
// diag_not_run (each with the English in parentheses in another language),
// else "unknown".
std::string diag_result_word(uint32_t code);

// The summary of a run: a header, then one block per test in test order,
// with "\n" line ends.
std::string build_report(const std::vector<diag_record>& records);

// The report as the details window shows it, with "\n" line ends: the
// header, then a table of one line per test in test order, its name, its
// result word and its final text each in a column of its own (padded with
// blanks, for a fixed-pitch font), and a test's details, if any, indented
// below its line. The report file keeps build_report's text.
std::string diag_report_view(const std::vector<diag_record>& records);

// A test's details as the details window shows them: without the line
// breaks that lead the text.
std::string diag_details_view(const std::string& details);

// Every "\n" becomes "\r\n", as the details window and the file hold it.
std::string diag_crlf(const std::string& text);

// The report file's bytes: the byte-order mark, the header line, the date
// line with the local time `now`, an empty line and `text` (its line ends
// already "\r\n"), all UTF-16 little-endian without a terminating zero.
// Bytes that are not UTF-8 become U+FFFD.
std::string diag_report_file(const std::string& text, const local_time& now);
