#include "client2/shared/proxy_info.h"

#include "client2/shared/proxy_autoconf.h"
#include "client2/shared/proxy_firefox.h"
#include "client2/shared/proxy_system.h"
#include "common/log.h"
#include "events/worker_job.h"

#include <set>
#include <string>

gauge proxy_info_job_gauge("proxy_info_job");

namespace {

uint32_t time_limit_ms = 30000;

// The worker writes host_ and port_; the loop reads them only in
// on_finished.
class proxy_info_job : public worker_job {
public:
    proxy_info_job(evl& loop, proxy_addr_cb* cb, const char* target)
        : worker_job(loop), cb(cb), target_(target ? target : "")
    {
    }

    proxy_addr_cb* cb;

private:
    void run() override;
    void on_time_limit() override;
    void on_finished() override;
    void answer(const std::string& host, uint16_t port);

    std::string target_;
    std::string host_;
    uint16_t port_ = 0;
    gauged<proxy_info_job_gauge> counted_;
};

// The live jobs of every loop, process-wide like the threads they stand for.
// Made at the first request and kept.
std::set<proxy_info_job*>* live;

void proxy_info_job::run()
{
    if (!proxy_discover(target_.c_str(), host_, port_)) {
        host_.clear();
        port_ = 0;
    }
}

void proxy_info_job::answer(const std::string& host, uint16_t port)
{
    proxy_addr_cb* c = cb;
    cb = nullptr;
    if (host.empty())
        c->on_proxy_addr(nullptr, 0);
    else
        c->on_proxy_addr(host.c_str(), port);
}

void proxy_info_job::on_time_limit()
{
    if (!cb)
        return;
    log_printf("pxy: discovery for %s timed out\n", target_.c_str());
    answer({}, 0);
}

void proxy_info_job::on_finished()
{
    if (cb)
        answer(host_, port_);
    live->erase(this);
    delete this;
}

} // namespace

bool proxy_discover(const char* target, std::string& host, uint16_t& port)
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
    if (target && no_proxy_match(sys_no_proxy(), target)) {
        log_printf("pxy: %s is in no_proxy, direct\n", target);
        return false;
    }
    log_printf("pxy: IE settings - %d, [%s]\n", mode, url_without_credentials(text).c_str());

    bool found = false;
    if (mode == SYS_PROXY_manual) {
        found = proxy_text_parse(text, host, port);
    } else {
        std::string url = std::string("https://") + (target ? target : "");
        log_printf("pxy: auto-configuring proxy settings for %s ..\n", url.c_str());
        std::string proxy;
        if (!proxy_autoconf_run(url, text, proxy)) {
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
    if (!live)
        live = new std::set<proxy_info_job*>;
    auto* job = new proxy_info_job(loop, cb, target);
    if (!job->start(time_limit_ms)) {
        // No thread: nothing can be found, and the requester still hears so,
        // once, as it would from a job.
        delete job;
        cb->on_proxy_addr(nullptr, 0);
        return;
    }
    live->insert(job);
}

void proxy_info_job_cancel(proxy_addr_cb* cb)
{
    if (!live || !cb)
        return;
    for (proxy_info_job* job : *live)
        if (job->cb == cb)
            job->cb = nullptr;
}

void proxy_info_set_time_limit(uint32_t ms)
{
    time_limit_ms = ms;
}
