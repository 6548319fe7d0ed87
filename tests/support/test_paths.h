#pragma once

// Where a test or benchmark program finds the source tree and the programs
// it starts: absolute paths of the build it belongs to. CMake writes them
// into one small source per program (<program>_paths.cc in its build folder,
// tarnell_test_paths in cmake/tarnell.cmake), not onto the compilers' command
// lines, so that the test sources compile the same in every clone and a
// clone in another folder finds them in the compiler cache. Every program
// has `source_dir`; a program defines only the others it uses, and one that
// uses another fails to link.
//
// A program run by hand from the build folder finds the same paths.

namespace test_paths {

extern const char source_dir[];      // the source tree's root
extern const char tarnell_2[];       // the engine program
extern const char tarnell_2_ui[];    // the user interface program
extern const char testserver[];      // tarnell-testserver
extern const char watchdog[];        // tarnell-watchdog
extern const char link_probe[];      // the user interface's link as another user
extern const char platform_child[];  // the platform tests' child process
extern const char escort_child[];    // the escort tests' child process
extern const char proxy_probe[];     // one proxy discovery in a process of its own
extern const char write_args_dir[];  // the folder of ui_write_args
extern const char wayland_plugin_dir[]; // a folder whose one plugin stands for Qt's Wayland platform plugin
extern const char freed_copies[];    // the library that notes freed blocks holding a needle
extern const char held_create[];     // the library that holds back a file's making until it is looked for
extern const char held_rename[];     // the library that holds a save's rename until the test lets it go on
extern const char ui_images_dir[];   // the skin that the windows' build draws; empty without the windows

} // namespace test_paths
