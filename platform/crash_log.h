#pragma once

// The crash log: when the process fails in a way it cannot survive (a fatal
// signal: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; std::terminate; a pure
// virtual call), one record is appended to "crash.log" in the configuration
// folder: the local date and time, the system and program versions, what
// failed, the return addresses of the failing thread with their modules and
// symbols, and whatever the program's extra hook adds (the engine adds its
// recent log lines). At most one record is written per process.
//
// The record is written from inside the failing process, on the failing
// thread, with async-signal-safe calls only (open, write, close, plus
// backtrace and dladdr, loaded beforehand); nothing is allocated and no lock
// is taken, so a crash inside the allocator or the logger still gets its
// record. The source file and line of each frame come from a child process
// (_Fork, a pipe) that reads the program's debug information with libdw:
// a frame it finds reads "function+offset (file:line)", the others read
// as without it (module and exported symbol), and a child that does not
// answer within 5 s is killed and the record goes on without lines. Afterwards the process ends through the signal itself: the exit
// status always shows the signal, never a clean exit. SIGTERM and SIGINT are
// never taken: they are the program's stop requests.
//
// Signal handlers run on an alternate stack, so a stack overflow gets its
// record too. The alternate stack is per thread: every thread that the
// program starts calls crash_hooks_install_thread first thing.

#include <string>

// Appends text to the open crash file; async-signal-safe. The extra hook
// writes with it.
using crash_extra_hook = void (*)(int fd);

// Stores the folder, the version text ("Tarnell <version>" in the record) and
// the optional extra hook, installs the process's handlers and the calling
// thread's alternate stack. Call once at start, before worker threads.
void crash_log_install(const std::string& folder, const std::string& version, crash_extra_hook hook);

// Writes a record for `error` with the calling thread's stack; true when a
// record was written (false when one was written already, is being
// written, or the file cannot be opened).
bool crash_log_write(const char* error);

// Gives the calling thread its alternate signal stack (freed when the
// thread ends) and makes sure the process's handlers are installed.
void crash_hooks_install_thread();

// Async-signal-safe write of a zero-terminated text to fd.
void crash_log_put(int fd, const char* text);
