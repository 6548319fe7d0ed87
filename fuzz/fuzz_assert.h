#pragma once

// The check-failure hook that fuzz_assert.cc installs in every fuzz target
// and replay driver before main: it names the check and its place on
// standard error and ends the run. A target whose input stands for a
// trusted side may install its own hook that lets that side's designed
// checks go on and hands every other one to this.
void fuzz_assert_failed(const char* expression, const char* file, int line);
