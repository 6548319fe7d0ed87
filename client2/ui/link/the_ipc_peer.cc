#include "client2/ui/link/the_ipc_peer.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_limits.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/settings/win32_config.h"
#include "common/log.h"
#include "common/msec.h"

namespace {

// The pipe name setting is wide text; the socket path is UTF-8.
std::string utf8_of(const std::u16string& w)
{
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

the_ipc_peer::the_ipc_peer(post_fn post, evl& loop) : evl_cb(loop), post_(std::move(post))
{
    ASSERT(kill_event_.create(false) == 0 && "ev_kill.handle");
    ASSERT(tx_event_.create(false) == 0 && "tx_wait.handle");
    ev_kill_.handle = kill_event_.fd();
    tx_wait_.handle = tx_event_.fd();
}

the_ipc_peer::~the_ipc_peer()
{
    if (ev_kill_.registered())
        evl_obj_unwatch(ev_kill_);
    if (tx_wait_.registered())
        evl_obj_unwatch(tx_wait_);
    for (bytes& m : out_)
        secret_wipe(m);
    for (bytes& m : in_)
        secret_wipe(m);
}

void the_ipc_peer::attach(io_pipe* p)
{
    if (!ASSERT(p && "_io") || pipe)
        return;
    pipe = p;
    p->open(this);
    evl_obj_watch(ev_kill_);
    evl_obj_watch(tx_wait_);
}

void the_ipc_peer::detach()
{
    io_pipe* p = pipe.exchange(nullptr);
    if (!p)
        return;
    // The messages received before the end were sent to a live link: the
    // GUI thread still dispatches them in the state they came in.
    live_state_ = state.exchange(IPCS_dead);
    if (ev_kill_.registered())
        evl_obj_unwatch(ev_kill_);
    if (tx_wait_.registered())
        evl_obj_unwatch(tx_wait_);
    p->close();
    std::lock_guard<std::mutex> g(out_lock_);
    for (bytes& m : out_)
        secret_wipe(m);
    out_.clear();
}

void the_ipc_peer::send(const bytes& msg)
{
    if (state == IPCS_dead)
        return;
    const uint8_t type = msg.empty() ? 0 : uint8_t(msg[0]);
    if ((state == IPCS_new || state == IPCS_hello) && type != IPC_hello && type != IPC_sync)
        return;
    // The engine would end the link on a frame over its limit: the message
    // is refused here, where its maker can be found from the log.
    if (msg.size() > message_max) {
        log_printf("ipc: message %d of %zu bytes refused, over the link's limit of %zu bytes\n",
                   msg.empty() ? 0 : uint8_t(msg[0]), msg.size(), size_t(message_max));
        return;
    }
    // Room for the frame's length, which the framing pipe puts in front:
    // the string then grows in place and no copy of a password is left
    // behind in freed memory.
    bytes copy;
    copy.reserve(msg.size() + 4);
    copy.append(msg);
    std::lock_guard<std::mutex> g(out_lock_);
    const bool was_empty = out_.empty();
    out_.push_back(std::move(copy));
    // The worker resets the event only under this lock once it finds the
    // queue empty, so a queue that holds messages already has it set: one
    // wake-up per burst instead of one system call per message. A held
    // link leaves it to release().
    if (was_empty && held_ == 0)
        tx_event_.set();
}

void the_ipc_peer::reopen()
{
    if (!ASSERT(state == IPCS_dead && !pipe))
        return;
    closing_ = false;
    live_state_ = IPCS_new;
    client_id = 0;
    state = IPCS_new;
}

void the_ipc_peer::hold()
{
    std::lock_guard<std::mutex> g(out_lock_);
    ++held_;
}

void the_ipc_peer::release()
{
    std::lock_guard<std::mutex> g(out_lock_);
    if (held_ == 0 || --held_ > 0)
        return;
    if (!out_.empty())
        tx_event_.set();
}

void the_ipc_peer::close()
{
    // Also on a dead link: a message the dispatcher refused among those
    // received before the end stops the rest of them too.
    closing_ = true;
    if (state == IPCS_dead)
        return;
    kill_event_.set();
}

void the_ipc_peer::on_signal(evl_obj& reg)
{
    if (&reg == &ev_kill_) {
        kill_event_.reset();
        if (state == IPCS_dead)
            return;
        detach();
        post(IPCM_dead);
        return;
    }
    if (&reg != &tx_wait_)
        return;
    for (int n = 0;; ++n) {
        bytes m;
        {
            std::lock_guard<std::mutex> g(out_lock_);
            if (out_.empty()) {
                // Reset under the lock: a send() that appends after this
                // sets the event again and is not lost.
                tx_event_.reset();
                return;
            }
            if (n == writes_per_turn)
                return; // still signalled: the next turn goes on
            m = std::move(out_.front());
            out_.pop_front();
        }
        io_pipe* p = pipe;
        if (state != IPCS_dead && p)
            p->write(m);
        secret_wipe(m);
    }
}

bool the_ipc_peer::dispatch_waiting(ui& u, uint32_t dead_as, bool timed)
{
    const int64_t start = msec_now();
    // The chat lines of what waits are kept before the first is shown.
    offer_arrived(u, u.link.state == IPCS_dead ? dead_as : u.link.state.load(), false);
    bool more = false;
    for (size_t n = 0; !closing_; ++n) {
        // The state is read once per message: the worker may end the link
        // between two of them. It is the state of the ui's link, which is
        // this one in the program.
        uint32_t s = u.link.state;
        if (s == IPCS_dead) {
            if (!dead_as)
                break;
            s = dead_as;
        }
        bytes m;
        {
            std::lock_guard<std::mutex> g(in_lock_);
            if (in_.empty())
                break;
            // What came during this turn is offered at the next one first.
            // Before the link is ready nothing is offered: a message of the
            // handshake goes as it is (it carries no chat line), and the
            // lines that came right behind the sync answer wait for the
            // next turn, which offers them as the link is then ready.
            if (in_.size() == unoffered_) {
                if (s == IPCS_ready) {
                    more = true;
                    break;
                }
                --unoffered_;
            }
            // A long queue is left to the next turn once this one has
            // taken its time: input and painting come in between.
            if (timed && n > 0 && msec_now() - start >= turn_ms) {
                more = true;
                break;
            }
            m = std::move(in_.front());
            in_.pop_front();
        }
        ui_ipc_dispatch(u, m, s);
        // Messages may carry passwords: the settings record, a peer's
        // settings.
        secret_wipe(m);
    }
    ui_broadcast(u, [](ui_cb* c) { c->on_ipc_drained(); });
    // What the turn kept is receipted (after its write).
    ui_chat_receipt(u);
    // The worker posts only into an empty queue: the rest is this
    // thread's to ask for.
    return more;
}

void the_ipc_peer::offer_arrived(ui& u, uint32_t as, bool last)
{
    std::vector<bytes> chat;
    {
        std::lock_guard<std::mutex> g(in_lock_);
        keep_posted_ = false;
        // Before the handshake's end the account to keep a line under is
        // not known, and the model has no chat to show it in: the lines
        // that came behind the sync answer, in the same read, stay
        // unoffered until the answer is dispatched, and are offered then,
        // in order, before any that came later: the file of unread
        // messages must take them first, as a kill may come after any of
        // its writes.
        if (as != IPCS_ready)
            return;
        for (size_t i = in_.size() - unoffered_; i < in_.size(); ++i)
            if (ui_ipc_carries_chat(in_[i]))
                chat.push_back(in_[i]);
        unoffered_ = 0;
    }
    for (const bytes& m : chat)
        ui_ipc_offer_chat(u, m);
    ui_broadcast(u, [last](ui_cb* c) { c->on_im_arrived_end(last); });
}

void the_ipc_peer::read_rest(uint32_t quiet_ms, uint32_t limit_ms)
{
    const int64_t start = msec_now();
    int64_t last = start;
    uint64_t seen = received_;
    while (state == IPCS_ready && pipe) {
        const int64_t now = msec_now();
        if (now - last >= int64_t(quiet_ms) || now - start >= int64_t(limit_ms))
            break;
        loop().run_once(uint32_t(int64_t(quiet_ms) - (now - last)));
        if (received_ != seen) {
            seen = received_;
            last = msec_now();
        }
    }
    if (received_ != 0)
        log_printf("ipc: read the rest, %llu messages in all\n", (unsigned long long)received_);
}

void the_ipc_peer::keep_rest(ui& u)
{
    offer_arrived(u, u.link.state == IPCS_dead ? live_state_.load() : u.link.state.load(), true);
    ui_chat_receipt(u);
}

void the_ipc_peer::on_io_ready()
{
    if (!ASSERT(state != IPCS_dead))
        return;
    if (state == IPCS_new)
        post(IPCM_open);
}

void the_ipc_peer::on_io_read(bytes& data)
{
    if (!ASSERT(state != IPCS_dead))
        return;
    bool was_empty;
    bool keep = false;
    {
        std::lock_guard<std::mutex> g(in_lock_);
        was_empty = in_.empty();
        // The turn that an empty queue asks for keeps the lines first; a
        // fuller one may be behind a turn that waits for a message box.
        if (!was_empty && !keep_posted_ && ui_ipc_carries_chat(data))
            keep = keep_posted_ = true;
        in_.push_back(std::move(data));
        ++unoffered_;
    }
    ++received_;
    if (was_empty)
        post(IPCM_waiting);
    if (keep)
        post(IPCM_keep);
}

void the_ipc_peer::on_io_close()
{
    if (!ASSERT(state != IPCS_dead))
        return;
    log_printf("ipc: on_io_close\n");
    detach();
    post(IPCM_dead);
}

void the_ipc_peer::on_io_error(const char* text, int32_t code)
{
    if (!ASSERT(state != IPCS_dead))
        return;
    log_printf("ipc: on_io_error(%s, %d)\n", text, code);
    detach();
    post(IPCM_dead);
}

void the_ipc_peer::do_message(ui& u, int kind, intptr_t arg)
{
    switch (kind) {
    case IPCM_init:
        ui_broadcast_ipc_init(u, static_cast<int>(arg));
        break;
    case IPCM_open:
        if (state == IPCS_new) {
            bytes hello;
            msg_put_u8(hello, IPC_hello);
            msg_put_u8(hello, ipc_protocol_version);
            state = IPCS_hello;
            send(hello);
        }
        break;
    case IPCM_dead: {
        // What the engine wrote before it went is shown or kept: the mark
        // in the file of unread messages then drops it when the engine
        // sends it again on the next link. A link this side
        // closed applies nothing more (see closing_), and one that died
        // during the handshake has no picture to apply it to.
        if (live_state_ == IPCS_ready) {
            dispatch_waiting(u, IPCS_ready, false);
            // What a close of this side left undispatched is kept.
            offer_arrived(u, IPCS_ready, true);
        }
        {
            std::lock_guard<std::mutex> g(in_lock_);
            for (bytes& m : in_)
                secret_wipe(m);
            in_.clear();
            unoffered_ = 0;
        }
        // The mark of what was kept goes on the disk; the lines without a
        // receipt come again on the next link, where the mark drops them.
        ui_chat_receipt(u);
        u.receipts.link_ended();
        detach();
        // A handshake answer dispatched while the worker ended the link
        // set its state again.
        state = IPCS_dead;
        ui_broadcast(u, [](ui_cb* c) { c->on_ipc_dead(false); });
        break;
    }
    case IPCM_waiting:
        // Once the link is dead, what is left waits for IPCM_dead, which
        // the worker posted after this.
        if (state != IPCS_dead && dispatch_waiting(u, 0, true))
            post(IPCM_waiting);
        break;
    case IPCM_keep:
        // A dead link's lines are IPCM_dead's.
        if (state != IPCS_dead)
            offer_arrived(u, u.link.state, false);
        break;
    case IPCM_notification:
        ui_notification_deliver(u);
        break;
    default:
        log_printf("ipc: do_message(), unknown message (%d)\n", kind);
        break;
    }
}

int ipc_init(the_ipc_peer& link, const win32_config& cfg, const ipc_clock& clock, uint32_t budget_ms)
{
    if (budget_ms == ipc_budget_of_settings)
        budget_ms = cfg.pipe_timeout * 1000u;
    link.message_max = ipc_message_max(cfg.io_buff);
    io_pipe* p = nullptr;
    int rc = ipc_pipe_connect(utf8_of(cfg.ipc_pipe), cfg.io_buff, budget_ms, clock, p, link.loop());
    if (rc == IPC_CONNECT_ok) {
        link.attach(p);
        return 0;
    }
    // A stopped wait has nobody waiting for its result: the program ends.
    if (rc != IPC_CONNECT_stopped)
        link.post(IPCM_init, rc);
    return rc;
}
