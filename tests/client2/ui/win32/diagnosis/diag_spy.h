#pragma once

// A diag_cb between one test and its window: keeps every report of the
// test and hands each on to the window, for the end-to-end tests.

#include "client2/ui/diagnosis/diag_test.h"

#include <string>
#include <vector>

struct diag_spy : diag_cb {
    diag_cb& to;
    std::vector<std::string> progress;
    std::string info, details;
    std::vector<uint32_t> results;
    int finishes = 0;

    explicit diag_spy(diag_cb& to) : to(to) {}
    void set_name(const std::string& n) override { to.set_name(n); }
    void set_progress(const std::string& t) override
    {
        progress.push_back(t);
        to.set_progress(t);
    }
    void set_result(uint32_t c) override
    {
        results.push_back(c);
        to.set_result(c);
    }
    void finish(const std::string& i, const std::string& d, bool go_on) override
    {
        info = i;
        details = d;
        finishes++;
        to.finish(i, d, go_on);
    }
    size_t index_of(const std::string& text, size_t from = 0) const
    {
        for (size_t i = from; i < progress.size(); ++i)
            if (progress[i] == text)
                return i;
        return std::string::npos;
    }
    uint32_t code() const { return results.empty() ? 99 : results.back(); }
};
