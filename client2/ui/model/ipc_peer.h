#pragma once

// The user interface's link to the engine as the core sees it. The link is
// the callback of the top pipe of its framing stack (io_pipe_cb), queues
// requests for the worker thread that writes them, and keeps the link's
// state word and the client id that the engine's hello answer gave. The
// program builds one link (on the control socket) and hands it to the `ui`
// by reference; the tests hand a recording one.
//
// Threads: send() may be called from any thread; it copies the message and
// never blocks or reports an error to the caller (a message that cannot be
// written is dropped by the link, which reports its death to the
// listeners). close() asks the worker to end a live link and does nothing
// on a dead one. attach() and detach() and the io_pipe_cb operations run
// on the worker. The three fields are read and written by both threads,
// hence atomic: the dispatcher sets the sync and ready states and the
// client id on the GUI thread, the worker attaches and detaches the pipe.

#include "client2/shared/ipc_types.h"
#include "common/msg.h"
#include "stack/io_pipe.h"

#include <atomic>
#include <cstdint>

class ipc_peer : public io_pipe_cb {
public:
    ~ipc_peer() override = default;

    // Takes the top pipe of a finished stack.
    virtual void attach(io_pipe* p) = 0;
    // Ends the link: the pipe goes, the state becomes IPCS_dead.
    virtual void detach() = 0;
    // Queues one message (type byte first, without the frame's length).
    virtual void send(const bytes& msg) = 0;
    virtual void close() = 0;
    // While the link is held, sent messages wait in the queue, in their
    // order, without waking the writer; release() wakes it once for all of
    // them. Holds nest. The main window holds the link over a pass of the
    // model's changes until the pass is painted (link_paint_hold).
    virtual void hold() {}
    virtual void release() {}
    // One step of the window system's message pump on the calling thread;
    // nothing in the program needs it.
    virtual void pump() {}

    std::atomic<uint32_t> client_id{0};
    // IPCS_new (0), IPCS_hello, IPCS_sync, IPCS_ready or IPCS_dead.
    std::atomic<uint32_t> state{IPCS_new};
    std::atomic<io_pipe*> pipe{nullptr};
};
