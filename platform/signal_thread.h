#pragma once

// The process's stop requests: SIGTERM (the service manager's stop, `kill`)
// and SIGINT (Ctrl+C). They are blocked in every thread and taken by one
// thread of their own that waits for them with sigwait, so the handler runs
// as ordinary code on that thread: it may log, take locks and wake the loop.
// The crash hooks never take these two signals.
//
// Until a handler is set, a stop signal ends the process as it would have
// without this thread.

#include <cstdint>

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

// Called on the signal thread when a stop took longer than its limit; it
// ends the process (it must not return).
using stop_give_up_fn = void (*)(uint32_t limit_ms);

// Gives every stop a limit: once a handler took a stop signal, the process
// has `limit_ms` to end by itself (the handler's stop, whatever follows it
// and the process's exit); then `give_up` is called. A limit of 0 or a null
// function: none (the default). The limit set when the first stop signal
// comes holds for that stop.
void signal_thread_set_stop_limit(uint32_t limit_ms, stop_give_up_fn give_up);
