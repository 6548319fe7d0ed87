#include "client2/engine/update/azure_check.h"

#include "client2/engine/host_services.h"
#include "common/log.h"

#include <system_error>
#include <thread>

namespace {

// Core.AMN values that mark an installation for the servers.
constexpr uint32_t amn_markers[] = {3782934, 1796743};
constexpr uint32_t max_http_retries = 5;

} // namespace

// The probe thread writes this state until it ends, so the state lives with
// the thread's handle rather than in the check: a check that stops while
// the thread runs hands both to a reaper and forgets them.
struct azure_check::probe_run {
    azure_probe_state state;
    std::unique_ptr<azure_probe> probe; // destroyed first: it waits for the thread
};

azure_check::azure_check(host_services& host, evl& loop) : evl_cb(loop), host_(host) {}

azure_check::~azure_check()
{
    stop();
}

void azure_check::start(azure_check_cb* cb, uint32_t amn, const std::string& fallback_url)
{
    stop();
    cb_ = cb;
    url_ = fallback_url;
    retries = 0;
    amn_marker = amn == amn_markers[0] || amn == amn_markers[1];
    done = false;
    ready = false;
    is_cloud = false;
    thread_running = true;

    auto run = std::make_shared<probe_run>();
    run->probe = host_.azure_probe_start(run->state);
    if (!run->probe) {
        log_printf("avc: cannot start the probe thread\n");
        thread_running = false;
        on_thread_end();
        return;
    }
    run_ = std::move(run);
    thread_end_.handle = run_->probe->fd();
    loop().obj_watch(thread_end_);
}

void azure_check::stop()
{
    if (thread_end_.registered())
        loop().obj_unwatch(thread_end_);
    if (run_ && run_->state.thread_running) {
        // The probe may wait seconds for DHCP servers that never answer; the
        // engine does not wait for it. The reaper waits instead and frees
        // the thread's state once the thread is done with it.
        try {
            std::thread([run = std::move(run_)]() mutable { run.reset(); }).detach();
        } catch (const std::system_error&) {
            run_.reset();
        }
    }
    run_.reset();
    thread_running = false;
    if (downloading_) {
        downloading_ = false;
        http_get_cancel(this);
    }
    cb_ = nullptr;
}

void azure_check::on_signal(evl_obj& reg)
{
    if (&reg == &thread_end_)
        on_thread_end();
}

void azure_check::on_thread_end()
{
    log_printf("avc: th_end\n");
    if (thread_end_.registered())
        loop().obj_unwatch(thread_end_);
    if (run_) {
        // The thread has signalled its end: joining it is short, and the
        // join is what makes its writes to the state visible here.
        run_->probe.reset();
        ready = run_->state.ready;
        is_cloud = run_->state.is_cloud;
        retries = run_->state.retries;
        run_.reset();
    }
    thread_running = false;
    done = ready;
    if (ready) {
        report();
        return;
    }
    log_printf("avc: warning, avc not ready, fallback\n");
    retries = 0;
    fetch();
}

void azure_check::fetch()
{
    downloading_ = true;
    // The metadata service is link-local: never through a proxy.
    http_get_start(loop(), url_, nullptr, this);
}

void azure_check::on_done()
{
    log_printf("avc: true 1\n");
    done = true;
    is_cloud = true;
    downloading_ = false;
    http_get_cancel(this);
    report();
}

void azure_check::on_error(const char* text, int32_t code)
{
    downloading_ = false;
    http_get_cancel(this);
    retries++;
    if (retries <= max_http_retries) {
        log_printf("avc: retry 1, [%d]\n", static_cast<int>(retries));
        fetch();
        return;
    }
    log_printf("avc: false, f: [%s], e: [%x]\n", text ? text : "", static_cast<unsigned>(code));
    done = true;
    is_cloud = false;
    report();
}

void azure_check::report()
{
    if (cb_)
        cb_->on_avc_res(this);
}
