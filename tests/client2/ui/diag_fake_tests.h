#pragma once

// Stand-in tests of the self-diagnosis for the tests of its run and its
// window: one that reports what it is given inside its run, and one that
// returns from its run and finishes when told.

#include "client2/ui/diagnosis/diag_test.h"

#include <string>

struct scripted_test : DiagTestBase {
    std::string name;
    uint32_t level;
    std::string details;
    bool go_on;
    int runs = 0;
    uint32_t result_at_start = 99;
    std::string progress = "working";

    scripted_test(diag_cb* cb, std::string name, uint32_t level, std::string details = "", bool go_on = true)
        : DiagTestBase(cb), name(std::move(name)), level(level), details(std::move(details)), go_on(go_on)
    {
    }
    std::string test_name() const override { return name; }
    void run() override
    {
        runs++;
        result_at_start = result;
        cb->set_name(name);
        cb->set_progress(progress);
        raise(level);
        cb->set_result(result);
        cb->finish(name + " done", details, go_on);
    }
};

struct waiting_test : DiagTestBase {
    using DiagTestBase::DiagTestBase;
    int runs = 0;
    std::string test_name() const override { return "waits"; }
    void run() override
    {
        runs++;
        cb->set_name(test_name());
    }
    void done(bool go_on, const std::string& details = "")
    {
        cb->set_result(result);
        cb->finish("late", details, go_on);
    }
};
