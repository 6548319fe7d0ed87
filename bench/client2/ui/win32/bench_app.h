#pragma once

// The one QApplication of the window benchmarks, on Qt's offscreen platform
// unless the caller chose another; made on first use, since a benchmark
// binary has no main of its own to make it in.

#include <QApplication>

#include <cstdlib>

inline void ensure_app()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ui_win32_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}
