/*
 * Carries commands from the GUI thread to the worker's loop and reports back, over two locked
 * queues. A host puts its commands into the worker's inbox; the loop wakes, takes the whole inbox
 * and applies each command to the attempt filed under the host's id. The attempt's login reports
 * into a channel which it shares with the host, and a posted notice makes the host empty that
 * channel on the GUI thread. Inbox order matters: a host's create precedes its other commands.
 */
#include "client2/ui/web/browser_login_handoff.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/model/ipc_peer.h"
#include "common/log.h"

namespace {

// Host ids, process-wide so that a late notice of a deleted host never
// reaches a newer one.
std::atomic<uint32_t> next_id{1};

// The live hosts by id, for the notices that reach the main window rather
// than the host's own window. GUI thread only, as the hosts are.
std::map<uint32_t, browser_login_host*>& live_hosts()
{
    static std::map<uint32_t, browser_login_host*> hosts;
    return hosts;
}

} // namespace

// The worker's side of one host: owns the login and queues its reports.
class browser_login_worker::attempt final : public browser_login_cb {
public:
    // The login is the last member, so the worker reference and the channel are already set when
    // it receives this object as its owner.
    attempt(browser_login_worker& worker, std::shared_ptr<browser_login_channel> channel,
            const login_client_info& info)
        : worker_(worker), channel_(std::move(channel)), login(info, this, worker.loop())
    {
    }

    // With no opener set this is false, which the login takes as a page that could not be opened.
    bool on_open_browser(const std::string& url) override { return worker_.opener_ && worker_.opener_(url); }
    void on_login_success(const std::string& deploy_id, const std::string& email) override
    {
        browser_login_report r;
        r.success = true;
        // A success carries the state too, because deliver() copies it from every report; the
        // default 0 would make the host look idle.
        r.state = login.state();
        r.deploy_id = deploy_id;
        r.email = email;
        report(std::move(r));
    }
    void on_state(int state) override
    {
        browser_login_report r;
        r.state = state;
        report(std::move(r));
    }

private:
    void report(browser_login_report&& r)
    {
        // A queue that was not empty already has its notice on the way, and deliver() takes
        // everything at once: three reports queued before the window gets to run need one post.
        // The post itself happens outside the lock, so the post function never runs while holding
        // what deliver() needs.
        bool first;
        {
            std::lock_guard<std::mutex> g(channel_->lock);
            first = channel_->reports.empty();
            channel_->reports.push_back(std::move(r));
        }
        if (first && !channel_->closed && worker_.post_)
            worker_.post_(IPCM_browser_login, intptr_t(channel_->id));
    }

    browser_login_worker& worker_;
    std::shared_ptr<browser_login_channel> channel_;

public:
    // Last, so that it goes first: its destructor ends the attempt while
    // the channel is still held.
    browser_login login;
};

browser_login_worker::browser_login_worker(evl& loop, post_fn post, opener_fn opener)
    : evl_cb(loop), post_(std::move(post)), opener_(std::move(opener))
{
    if (int err = wake_.create(false))
        log_printf("ble: inbox event not created, error %d\n", err);
}

// Attempts use the worker's post and opener functions, so they end while all members still exist.
browser_login_worker::~browser_login_worker() { attempts_.clear(); }

void browser_login_worker::attach()
{
    if (!wake_.valid() || wake_reg_.registered())
        return;
    wake_reg_.handle = wake_.fd();
    evl_obj_watch(wake_reg_);
}

void browser_login_worker::detach()
{
    // The logins end before the watch does; commands still in the inbox stay there unrun.
    attempts_.clear();
    if (wake_reg_.registered())
        evl_obj_unwatch(wake_reg_);
}

void browser_login_worker::hand(browser_login_command&& cmd)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        inbox_.push_back(std::move(cmd));
    }
    if (wake_.valid())
        wake_.set();
}

void browser_login_worker::on_signal(evl_obj& reg)
{
    // Reset comes before the swap. A command queued after the swap sets the event again and gets
    // its own turn; resetting afterwards could wipe that signal and leave the command waiting. The
    // commands then run without the lock, so the GUI thread can queue more meanwhile.
    wake_.reset();
    std::deque<browser_login_command> cmds;
    {
        std::lock_guard<std::mutex> g(lock_);
        cmds.swap(inbox_);
    }
    for (browser_login_command& cmd : cmds)
        run(cmd);
}

void browser_login_worker::run(browser_login_command& cmd)
{
    uint32_t id = cmd.channel->id;
    if (cmd.op == browser_login_command::create) {
        attempts_[id] = std::make_unique<attempt>(*this, cmd.channel, cmd.info);
        return;
    }
    auto it = attempts_.find(id);
    // A command whose id has no login, such as one ended by detach(), is dropped.
    if (it == attempts_.end())
        return;
    switch (cmd.op) {
    case browser_login_command::start:
        it->second->login.start(cmd.home_site);
        break;
    case browser_login_command::cancel:
        it->second->login.cancel();
        break;
    case browser_login_command::destroy:
        attempts_.erase(it);
        break;
    default:
        break;
    }
}

browser_login_host::browser_login_host(browser_login_worker& worker, ipc_peer& link, browser_login_host_cb* owner,
                                       const login_client_info& info)
    : worker_(worker), link_(link), owner_(owner), channel_(std::make_shared<browser_login_channel>(next_id++))
{
    browser_login_command cmd;
    cmd.op = browser_login_command::create;
    cmd.channel = channel_;
    cmd.info = info;
    worker_.hand(std::move(cmd));
    live_hosts()[channel_->id] = this;
}

browser_login_host::~browser_login_host()
{
    live_hosts().erase(channel_->id);
    // The destroy command holds its own share of the channel, which therefore outlives the host
    // until the worker has erased the attempt.
    channel_->closed = true;
    hand(browser_login_command::destroy);
}

void browser_login_host::hand(browser_login_command::op_t op, std::string home_site)
{
    browser_login_command cmd;
    cmd.op = op;
    cmd.channel = channel_;
    cmd.home_site = std::move(home_site);
    worker_.hand(std::move(cmd));
}

void browser_login_host::start(const std::string& home_site) { hand(browser_login_command::start, home_site); }

void browser_login_host::cancel() { hand(browser_login_command::cancel); }

void browser_login_host::deliver(intptr_t id)
{
    if (id != intptr_t(channel_->id))
        return;
    std::deque<browser_login_report> reports;
    {
        std::lock_guard<std::mutex> g(channel_->lock);
        reports.swap(channel_->reports);
    }
    // The owner is called without the lock, so the worker can add reports meanwhile; the first of
    // those finds the queue empty and posts a new notice.
    for (browser_login_report& r : reports) {
        state_ = r.state;
        if (!r.success) {
            owner_->on_login_state(r.state);
            continue;
        }
        log_printf("ipc: sending deployid: [%s], email: [%s]\n", r.deploy_id.c_str(), r.email.c_str());
        link_.send(browser_login_deployid_msg(r.deploy_id, r.email));
        owner_->on_login_success(r.deploy_id, r.email);
    }
}

void browser_login_host::deliver_notice(intptr_t id)
{
    auto it = live_hosts().find(uint32_t(id));
    if (it != live_hosts().end())
        it->second->deliver(id);
}

bytes browser_login_deployid_msg(const std::string& deploy_id, const std::string& email)
{
    // For the deploy id "ab" and the e-mail "c@d" this gives 8 bytes: the type, 2 and two
    // characters, 3 and three characters.
    bytes m;
    msg_put_u8(m, IPC_deployid);
    msg_put_string(m, deploy_id);
    msg_put_string(m, email);
    return m;
}
