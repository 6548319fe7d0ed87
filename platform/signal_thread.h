#pragma once

// The process's stop requests: SIGTERM (the service manager's stop, `kill`)
// and SIGINT (Ctrl+C). They are blocked in every thread and taken by one
// thread of their own that waits for them with sigwait, so the handler runs
// as ordinary code on that thread: it may log, take locks and wake the loop.
// The crash hooks never take these two signals.
//
// Until a handler is set, a stop signal ends the process as it would have
// without this thread.

// Called on the signal thread, one signal at a time.
using stop_signal_fn = void (*)(int sig, void* ctx);

// Blocks SIGTERM and SIGINT in the calling thread and starts the signal
// thread. Call on the main thread before any other thread is started, so that
// every thread inherits the mask. Later calls do nothing. False when the
// thread cannot be started (the signals are then unblocked again).
bool signal_thread_start();

// Sets (or, with null, clears) the handler. Returns after a handler that is
// running at the time of the call has returned, so it must not be called from
// inside the handler.
void signal_thread_set_handler(stop_signal_fn fn, void* ctx);
