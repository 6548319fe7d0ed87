#pragma once

// Test helper: while alive, every log line is collected instead of printed,
// so a test can assert on the exact texts that a drop or failure logs.

#include <string>
#include <vector>

class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // Everything logged so far, one string per sink write.
    std::vector<std::string> writes() const;
    // All writes joined.
    std::string text() const;
    bool contains(const std::string& needle) const;
    // How often the text occurs (occurrences do not overlap).
    size_t count(const std::string& needle) const;
    void clear();
};
