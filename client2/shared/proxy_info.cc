#include "client2/shared/proxy_info.h"

#include "client2/shared/proxy_autoconf.h"
#include "client2/shared/proxy_firefox.h"
#include "client2/shared/proxy_system.h"
#include "common/log.h"
#include "events/worker_job.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

gauge proxy_info_job_gauge("proxy_info_job");

namespace {

uint32_t time_limit_ms = 30000;
// Every step of a discovery ends by its deadline; this is only how long the
// loop waits past it for a thread that has not ended all the same.
constexpr uint32_t overrun_grace_ms = 2000;

struct proxy_request {
    proxy_addr_cb* cb; // null once cancelled or answered
    std::string target;
};

// One discovery thread and the requests it answers. The loop thread owns
// the requests; the hosts to look up and what was found are shared with
// the worker under the lock.
class proxy_info_job : public worker_job {
public:
    explicit proxy_info_job(evl& loop)
        : worker_job(loop), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms))
    {
    }

    // False once the thread has taken its last host (or was given up on):
    // the request must wait for the next discovery then.
    bool join(proxy_addr_cb* cb, const std::string& target);
    void cancel(proxy_addr_cb* cb);

private:
    void run() override;
    void on_time_limit() override;
    void on_finished() override;
    void answer_requests(bool timed_out);

    std::chrono::steady_clock::time_point deadline_;
    std::vector<proxy_request> requests_;
    bool given_up_ = false;

    std::mutex lock_;
    std::vector<std::string> hosts_;
    size_t next_ = 0;
    bool closed_ = false;
    std::map<std::string, std::pair<std::string, uint16_t>> found_;

    gauged<proxy_info_job_gauge> counted_;
};

struct waiting_request {
    evl* loop;
    proxy_addr_cb* cb;
    std::string target;
};

// The discovery that runs, every job whose thread has not been joined yet
// (the one that runs, one given up on) or that is answering, and the
// requests that wait for the next discovery: process-wide like the threads
// they stand for, made at the first request and kept.
proxy_info_job* running_discovery;
std::set<proxy_info_job*>* live_discoveries;
std::vector<waiting_request>* waiting_requests;

void answer_requester(proxy_addr_cb* cb, const std::string& host, uint16_t port)
{
    if (host.empty())
        cb->on_proxy_addr(nullptr, 0);
    else
        cb->on_proxy_addr(host.c_str(), port);
}

// Starts a discovery for the first waiting request and every other one of
// its loop; they are in before the thread starts, so none of them can miss
// it.
void start_waiting()
{
    if (running_discovery || waiting_requests->empty())
        return;
    evl* loop = waiting_requests->front().loop;
    auto* job = new proxy_info_job(*loop);
    std::vector<waiting_request> later;
    std::vector<waiting_request> now;
    for (waiting_request& w : *waiting_requests)
        (w.loop == loop ? now : later).push_back(std::move(w));
    *waiting_requests = std::move(later);
    for (waiting_request& w : now)
        job->join(w.cb, w.target);
    if (!job->start(time_limit_ms + overrun_grace_ms)) {
        // No thread: nothing can be found, and the requesters still hear
        // so, once, as they would from a discovery.
        delete job;
        for (waiting_request& w : now)
            w.cb->on_proxy_addr(nullptr, 0);
        return;
    }
    running_discovery = job;
    live_discoveries->insert(job);
}

bool proxy_info_job::join(proxy_addr_cb* cb, const std::string& target)
{
    if (given_up_)
        return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_)
            return false;
        if (std::find(hosts_.begin(), hosts_.end(), target) == hosts_.end())
            hosts_.push_back(target);
    }
    requests_.push_back({cb, target});
    return true;
}

void proxy_info_job::cancel(proxy_addr_cb* cb)
{
    for (proxy_request& r : requests_)
        if (r.cb == cb)
            r.cb = nullptr;
}

void proxy_info_job::run()
{
    proxy_discovery discovery(deadline_);
    for (;;) {
        std::string target;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (next_ == hosts_.size()) {
                closed_ = true;
                return;
            }
            target = hosts_[next_++];
        }
        std::string host;
        uint16_t port = 0;
        if (!discovery.find(target, host, port)) {
            host.clear();
            port = 0;
        }
        std::lock_guard<std::mutex> g(lock_);
        found_[target] = {host, port};
    }
}

void proxy_info_job::answer_requests(bool timed_out)
{
    // One by one: an answer may cancel another requester, or ask again
    // (which waits for, or starts, the next discovery).
    for (size_t i = 0; i < requests_.size(); ++i) {
        proxy_addr_cb* cb = requests_[i].cb;
        if (!cb)
            continue;
        requests_[i].cb = nullptr;
        const std::string target = requests_[i].target;
        // What the thread found is the loop's only once it has ended.
        if (timed_out) {
            log_printf("pxy: discovery for %s timed out\n", target.c_str());
            cb->on_proxy_addr(nullptr, 0);
            continue;
        }
        auto it = found_.find(target);
        if (it == found_.end())
            cb->on_proxy_addr(nullptr, 0);
        else
            answer_requester(cb, it->second.first, it->second.second);
    }
}

void proxy_info_job::on_time_limit()
{
    // Past the deadline and its grace the thread is stuck somewhere no
    // bound reaches: its requesters hear that nothing was found, and the
    // next discovery need not wait for it.
    given_up_ = true;
    log_printf("pxy: discovery overran its time, left to end on its own\n");
    if (running_discovery == this)
        running_discovery = nullptr;
    answer_requests(true);
    start_waiting();
}

void proxy_info_job::on_finished()
{
    if (running_discovery == this)
        running_discovery = nullptr;
    answer_requests(false);
    live_discoveries->erase(this);
    delete this;
    start_waiting();
}

} // namespace

bool proxy_discovery::find(const std::string& target, std::string& host, uint16_t& port)
{
    if (ff_proxy_find(ff_folder(), host, port)) {
        log_printf("pxy: (ff) via %s:%d\n", host.c_str(), port);
        return true;
    }
    int mode = SYS_PROXY_direct;
    std::string text;
    sys_proxy_read(mode, text);
    if (mode == SYS_PROXY_direct)
        return false;
    if (no_proxy_match(sys_no_proxy(), target)) {
        log_printf("pxy: %s is in no_proxy, direct\n", target.c_str());
        return false;
    }
    log_printf("pxy: IE settings - %d, [%s]\n", mode, url_without_credentials(text).c_str());

    bool found = false;
    if (mode == SYS_PROXY_manual) {
        found = proxy_text_parse(text, host, port);
    } else {
        std::string url = "https://" + target;
        log_printf("pxy: auto-configuring proxy settings for %s ..\n", url.c_str());
        std::string proxy;
        if (!autoconf_.run(url, text, proxy)) {
            log_printf("pxy: auto-configuration failed\n");
            return false;
        }
        if (proxy.empty()) {
            log_printf("pxy: (direct)\n");
            return false;
        }
        log_printf("pxy: (via %s)\n", proxy.c_str());
        found = proxy_addr_parse(proxy, host, port);
    }
    if (found)
        log_printf("pxy: (ie) via %s:%d\n", host.c_str(), port);
    return found;
}

void proxy_info_job_start(evl& loop, proxy_addr_cb* cb, const char* target)
{
    if (!ASSERT(cb))
        return;
    if (!waiting_requests) {
        waiting_requests = new std::vector<waiting_request>;
        live_discoveries = new std::set<proxy_info_job*>;
    }
    std::string host = target ? target : "";
    if (running_discovery && &running_discovery->loop() == &loop && running_discovery->join(cb, host)) {
        log_printf("pxy: discovery for %s joins the one running\n", host.c_str());
        return;
    }
    waiting_requests->push_back({&loop, cb, host});
    start_waiting();
}

void proxy_info_job_cancel(proxy_addr_cb* cb)
{
    if (!cb || !waiting_requests)
        return;
    for (proxy_info_job* job : *live_discoveries)
        job->cancel(cb);
    std::erase_if(*waiting_requests, [cb](const waiting_request& w) { return w.cb == cb; });
}

void proxy_info_set_time_limit(uint32_t ms)
{
    time_limit_ms = ms;
}
