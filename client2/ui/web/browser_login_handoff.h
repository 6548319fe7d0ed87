#pragma once

// How the window drives a browser login that lives on the worker's loop.
//
// Every operation of a `browser_login` runs on the worker thread, which
// turns the loop its sockets, web requests and timer need. The window (GUI
// thread) holds a `browser_login_host`; its start, cancel and deletion
// become commands in the worker's locked inbox, whose event the worker's
// loop watches (`browser_login_worker`). The login's reports go into the
// host's own locked queue, and the first report of a burst posts a notice
// (kind IPCM_browser_login, argument the host's id) through the engine
// link's post function; the window answers each notice with
// `browser_login_host::deliver`, which hands the reports to it on the GUI
// thread. No thread ever waits for the other: deleting the host hands the
// deletion over and returns, and a report still on its way is dropped.
//
// The program makes one worker beside its event_loop_thread, which attaches
// it on the worker thread once the loop runs and detaches it (ending every
// login without a report) before the loop stops. The worker opens the
// login page through its opener, on the worker thread.

#include "client2/ui/web/browser_login.h"
#include "client2/ui/web/login_client_info.h"
#include "events/evl.h"
#include "platform/waitable_event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ipc_peer;

// The notice kind, beside the engine link's 0 to 3, the notification
// check's 4 and the named events' 16 and 17.
enum : int {
    IPCM_browser_login = 5,
};

// One report of a login, as the window receives it.
struct browser_login_report {
    bool success = false;  // else a change of state
    int state = BL_idle;
    std::string deploy_id; // with success
    std::string email;
};

// Where a host's reports wait for the GUI thread; shared by the host and
// the worker's side of its login.
struct browser_login_channel {
    explicit browser_login_channel(uint32_t id) : id(id) {}

    const uint32_t id;
    std::atomic<bool> closed{false}; // the host is gone: nothing more is posted
    std::mutex lock;
    std::deque<browser_login_report> reports;
};

// What the window hands the worker.
struct browser_login_command {
    enum op_t { create, start, cancel, destroy } op = create;
    std::shared_ptr<browser_login_channel> channel;
    login_client_info info; // with create
    std::string home_site;  // with start: WS.HomeSite
};

class browser_login_worker final : public evl_cb {
public:
    using post_fn = std::function<void(int kind, intptr_t arg)>;
    // Called on the worker thread, must not block; true when the page was
    // handed to a browser.
    using opener_fn = std::function<bool(const std::string& url)>;

    // Any thread; `loop` is the worker's loop.
    browser_login_worker(evl& loop, post_fn post, opener_fn opener);
    // Worker thread, or once that has ended.
    ~browser_login_worker() override;
    browser_login_worker(const browser_login_worker&) = delete;
    browser_login_worker& operator=(const browser_login_worker&) = delete;

    // Worker thread, with the loop running: watches the inbox.
    void attach();
    // Worker thread: ends every login without a report, stops watching.
    void detach();

    // Any thread: queues a command and wakes the worker.
    void hand(browser_login_command&& cmd);

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

private:
    class attempt;
    void run(browser_login_command& cmd);

    post_fn post_;
    opener_fn opener_;
    waitable_event wake_;
    evl_obj wake_reg_{this};
    std::mutex lock_;
    std::deque<browser_login_command> inbox_;
    // The worker thread's: one login per host id.
    std::map<uint32_t, std::unique_ptr<attempt>> attempts_;
};

// The window's side. Calls come from `deliver`, on the GUI thread; they must
// not delete the host (a window that closes on success posts its close).
class browser_login_host_cb {
public:
    virtual ~browser_login_host_cb() = default;
    virtual void on_login_state(int state) = 0;
    // The deploy id and e-mail have gone to the engine (`deployid`).
    virtual void on_login_success(const std::string& deploy_id, const std::string& email) = 0;
};

// GUI thread only. The worker must outlive the host.
class browser_login_host {
public:
    // Hands the login's creation with the client's description over.
    browser_login_host(browser_login_worker& worker, ipc_peer& link, browser_login_host_cb* owner,
                       const login_client_info& info);
    // Hands the deletion over; no report reaches the owner after this.
    ~browser_login_host();
    browser_login_host(const browser_login_host&) = delete;
    browser_login_host& operator=(const browser_login_host&) = delete;

    // An attempt against WS.HomeSite; the login itself refuses it while one
    // is under way or after success.
    void start(const std::string& home_site);
    void cancel();
    // For an IPCM_browser_login notice: hands this host's waiting reports
    // to the owner, in order; a notice of another host's id is ignored.
    // A success first sends `deployid` to the engine.
    void deliver(intptr_t id);
    // For a notice that reached the program's main window: the live host
    // of that id takes it; a notice of a host that is gone is dropped.
    static void deliver_notice(intptr_t id);

    uint32_t id() const { return channel_->id; }
    // The last state reported (0 before any).
    int state() const { return state_; }

private:
    void hand(browser_login_command::op_t op, std::string home_site = {});

    browser_login_worker& worker_;
    ipc_peer& link_;
    browser_login_host_cb* owner_;
    std::shared_ptr<browser_login_channel> channel_;
    int state_ = BL_idle;
};

// The engine message that completes an attachment: `deployid` (type 47)
// with the deploy id and the e-mail, each a varint length and its bytes.
bytes browser_login_deployid_msg(const std::string& deploy_id, const std::string& email);
