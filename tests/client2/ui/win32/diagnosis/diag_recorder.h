/*
 * Keeps what a diagnosis test reports in plain fields a caller can compare afterwards. Progress
 * texts and result codes pile up in order, while the name and final texts hold only the latest.
 */
#pragma once

// A diag_cb that records one test's reports, for the tests of the
// self-diagnosis' checks.

#include "client2/ui/diagnosis/diag_test.h"

#include <string>
#include <vector>

struct diag_recorder : diag_cb {
    std::string name;
    std::vector<std::string> progress;
    std::vector<uint32_t> results;
    std::string info, details;
    int finishes = 0;
    bool go_on = false;

    void set_name(const std::string& n) override { name = n; }
    void set_progress(const std::string& text) override { progress.push_back(text); }
    void set_result(uint32_t code) override { results.push_back(code); }
    void finish(const std::string& i, const std::string& d, bool g) override
    {
        info = i;
        details = d;
        go_on = g;
        finishes++;
    }
    // The last code reported, or 99 before the first.
    uint32_t code() const { return results.empty() ? 99 : results.back(); }
};
