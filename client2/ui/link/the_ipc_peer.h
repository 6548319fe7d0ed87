#pragma once

// The program's engine link: the user interface's end of the engine's
// control socket, between two threads.
//
// The worker thread turns the event loop and does all socket work: it
// connects and greets the engine (ipc_init), then only moves frames. Each
// received message is moved into the incoming queue; the first one of a
// burst posts "messages waiting" to the GUI thread, which dispatches the
// queue for at most turn_ms at a time: what is left waits for its next
// turn, which it posts itself, so input and painting are never held longer
// by a burst. After each turn it tells the listeners (on_ipc_drained), who
// keep and announce what the turn brought at once. The GUI thread's send()
// appends to the outgoing queue and sets `tx_wait` (unless the link is
// held: then release() sets it), and the worker writes at most four
// messages per loop turn, so a long queue leaves the loop's other work its
// turns. Each queue has its own lock, never held while a message is written
// or dispatched, and never both at once.
//
// Whatever the GUI thread must learn reaches it through the post function
// given to the link (the program posts an event to its main window; the
// tests queue it): kind 0 the connection's failure with ipc_init's result,
// 1 the stack is open, 2 the link died, 3 messages waiting, 6 chat lines
// came behind others. The GUI thread answers each with do_message().
//
// The engine keeps each chat line until this interface receipts it
// (chat/chat_receipts.h), and the interface receipts a line once it is
// kept (at the end of each turn, ui_chat_receipt). The lines are kept
// before they are shown: at the start of each turn, and whenever a chat
// message arrived (IPCM_keep, which a turn held by a message box does not
// wait for), the GUI thread offers the chat lines among the messages that
// came since it last looked to the listeners (on_im_arrived), who keep
// them with one write (on_im_arrived_end); a turn dispatches only messages
// so offered, but for the handshake's own. Nothing is offered before the
// link is ready: the lines that come behind the sync answer, in the same
// read, are offered in the turn after its dispatch, before any later
// line. At an orderly end the worker reads what the socket still
// holds (read_rest), and keep_rest() offers every message left as the
// last; what the file does not take stays in the engine.
//
// Messages received before the link ended were sent to a live link: the
// GUI thread dispatches them, in the state they came in, before it tells
// of the death, unless this side closed the link (closing_) or it ended
// before it was ready; the lines among them it kept are marked as kept
// in the file of unread messages, and dropped when they come again.
//
// A dead link is opened again only by reopen(), on the GUI thread once
// the death was told: the engine ended the link and still runs, and the
// worker connects again (event_loop_thread::reconnect). Until the new
// link's handshake is done, send() takes only the handshake's own
// messages: the engine ends a link whose first message is not its hello,
// and what a window asks meanwhile is dropped, as on a dead link.

#include "client2/shared/ipc_connect.h"
#include "client2/shared/ipc_limits.h"
#include "client2/ui/model/ipc_peer.h"
#include "events/evl.h"
#include "platform/waitable_event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class ui;
class win32_config;

enum : int {
    IPCM_init = 0,    // argument: ipc_init's result (1 or 2)
    IPCM_open = 1,
    IPCM_dead = 2,
    IPCM_waiting = 3,
    IPCM_keep = 6,
};

class the_ipc_peer final : public ipc_peer, public evl_cb {
public:
    // Called on the worker thread; must not block.
    using post_fn = std::function<void(int kind, intptr_t arg)>;

    // `loop` is the worker's loop, whose thread runs every operation below
    // that the GUI thread does not.
    explicit the_ipc_peer(post_fn post, evl& loop = evl_default());
    ~the_ipc_peer() override;

    // Worker thread.
    void attach(io_pipe* p) override;
    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;
    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

    // Either thread: the worker when its loop ends, the GUI thread after the
    // link died (then the pipe is gone already).
    void detach() override;

    // Any thread. A message for a dead link is dropped at once, one over
    // message_max is logged and dropped (the engine would end the link on
    // it: its maker checks the bounds it has, as the chat windows check
    // chat_text_max); every message is wiped once written, as some carry
    // passwords.
    void send(const bytes& msg) override;
    void close() override;
    // GUI thread, on a dead link whose death was told: the link is new
    // again, for ipc_init to attach a new connection.
    void reopen();
    void hold() override;
    void release() override;

    // GUI thread: one posted notice.
    void do_message(ui& u, int kind, intptr_t arg);

    // Worker thread: hands a notice to the GUI thread.
    void post(int kind, intptr_t arg = 0) { post_(kind, arg); }

    // Worker thread, at an orderly end before the link is detached: reads
    // what the engine still writes until it has been quiet for `quiet_ms`
    // (at most `limit_ms` in all), so that the engine's last lines are in
    // the queue for keep_rest().
    void read_rest(uint32_t quiet_ms = 100, uint32_t limit_ms = 3000);
    // GUI thread, once the worker has ended: offers every message still
    // waiting to the listeners as the last (on_im_arrived_end(true)), so
    // that its chat lines are kept though nobody shows them.
    void keep_rest(ui& u);

    // Messages written per wake-up of the worker.
    static constexpr int writes_per_turn = 4;
    // The longest message the link writes (ipc_limits.h), by the
    // Ipc.IoBuff setting that ipc_init connects with.
    std::atomic<size_t> message_max{ipc_message_max(1)};
    // The longest the GUI thread dispatches in one turn (it takes one
    // message at least).
    int64_t turn_ms = 20;

private:
    // Dispatches what waits, for at most turn_ms when `timed`, then tells
    // the listeners; true when some is left for another turn. A dead link
    // dispatches in the state `dead_as` (0: not at all).
    bool dispatch_waiting(ui& u, uint32_t dead_as, bool timed);
    // Offers the chat lines of the messages that came since the last
    // offer, in the state `as` (the link's, or the one it died in); `last`
    // when none of what waits will be dispatched.
    void offer_arrived(ui& u, uint32_t as, bool last);

    post_fn post_;
    waitable_event kill_event_;
    waitable_event tx_event_;
    evl_obj ev_kill_{this};
    evl_obj tx_wait_{this};
    std::mutex in_lock_;
    std::deque<bytes> in_;
    // The messages at the back of in_ not offered yet (offer_arrived);
    // under in_lock_.
    size_t unoffered_ = 0;
    // An IPCM_keep is on its way; under in_lock_.
    bool keep_posted_ = false;
    // Messages received, counted on the worker for read_rest().
    uint64_t received_ = 0;
    std::mutex out_lock_;
    std::deque<bytes> out_;
    // Holds not yet released; under out_lock_.
    int held_ = 0;
    // Set by close(): the GUI thread dispatches nothing more of what is
    // queued, since the dispatcher closes the link on a message that it
    // cannot accept and the ones behind it must not be applied.
    std::atomic<bool> closing_{false};
    // The state the link was in when the worker ended it.
    std::atomic<uint32_t> live_state_{IPCS_new};
};

// The worker's first step: connects to the engine's socket of
// `Sys.IpcPipe`, waiting up to the pipe time-out, greets it and attaches the
// stack. 0 when attached; otherwise 2 (the engine or the system refused
// this user) or 1 (anything else), which is also posted as IPCM_init.
// `budget_ms` replaces the pipe time-out (a reconnection waits less).
constexpr uint32_t ipc_budget_of_settings = UINT32_MAX;
int ipc_init(the_ipc_peer& link, const win32_config& cfg, const ipc_clock& clock = ipc_real_clock(),
             uint32_t budget_ms = ipc_budget_of_settings);
