#pragma once

// Test helper: while a watch is on, notes every heap block that the test
// program gives back still holding one of the watch's passwords in any
// form of password_forms.h (any six characters of it in UTF-8, UTF-16 or
// UTF-32, as a string or one character in each record of up to 64 bytes),
// as freed_copies.cc does for a program that a
// test starts. Its free() and realloc() stand in front of the heap's for
// the whole program, so freed_watch.cc is compiled into a test program of
// its own, never into a library that other programs link. The test keeps
// its own copies of the passwords alive until the watch is off, so that
// it counts only the program's.

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

class freed_watch {
public:
    // Starts watching for `passwords` (UTF-8, at most eight); views, so
    // that no copy of the test's is given back while it watches.
    explicit freed_watch(std::initializer_list<std::string_view> passwords);
    // Stops the watch.
    ~freed_watch();
    freed_watch(const freed_watch&) = delete;
    freed_watch& operator=(const freed_watch&) = delete;

    // The forms (by number, password_forms.h) of the blocks given back
    // with password `k` in them so far, one entry for each block and form.
    std::vector<size_t> forms(size_t k) const;
};
