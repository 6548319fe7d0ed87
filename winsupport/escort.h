#pragma once

// CUEFd, the crash escort: one per process, built by a static initialiser
// (CUEFd::Instance) before the program's entry. It makes the escort event
// and the crash-data block, starts the watchdog (tarnell-watchdog, from the
// program's folder) with this process's id, and hooks the fatal signals and
// std::terminate.
//
// A crash while the escort is in charge fills the block (the failing thread,
// the signal's record, the machine context), sets the event and waits for
// the watchdog, which writes its report and kills the process; should it not
// do so within the fall-back wait (30 s), the process ends by its signal.
// The crash path is async-signal-safe, allocates nothing and takes no lock;
// the first failing thread claims the block and a second one only waits.
//
// At a normal exit (the static instance's destructor) the event is set with
// the block as initialised; the watchdog then exits by itself, or is killed
// after 3000 polls.
//
// The crash log (platform/crash_log.h), installed later by the program's
// start, takes the process-wide handlers over and hands a failure on to the
// escort when it cannot write its own record. Signal dispositions and the
// terminate handler are process-wide, so the per-thread step is only the
// alternate signal stack (InstallHandlers).

#include <cstdint>

#include "winsupport/crash_block.h"
#include "winsupport/named_objects.h"
#include "winsupport/watchdog_process.h"

struct fatal_info;

class CUEFd {
public:
    // Builds the escort once (later tags are ignored) and returns it.
    static CUEFd* Instance(uint32_t escort_tag);
    // The calling thread's part of the crash hooks: its alternate signal
    // stack (worker threads get it through platform/worker_thread.h).
    static void InstallHandlers();
    ~CUEFd();
    CUEFd(const CUEFd&) = delete;
    CUEFd& operator=(const CUEFd&) = delete;

    // The crash path's fall-back wait for the watchdog (a test shortens it).
    static void set_crash_wait_ms(uint32_t ms);

    bool support_ok() const { return support_ok_; }
    uint32_t process_id() const { return process_id_; }
    const CCreateEvent& event() const { return event_; }
    const CMemFileMapping& mapping() const { return mapping_; }
    const CCreateProcess& watchdog() const { return watchdog_; }
    escort_crash_data* block() const { return static_cast<escort_crash_data*>(mapping_.view); }

private:
    explicit CUEFd(uint32_t escort_tag);
    static void on_fatal(const fatal_info& info);
    void forget_names();

    bool support_ok_ = false;
    uint32_t process_id_ = 0;
    CCreateEvent event_;
    CMemFileMapping mapping_;
    CCreateProcess watchdog_;
    uint32_t start_tick_ = 0;
};
