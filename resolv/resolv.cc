#include "resolv/resolv.h"

#include "common/log.h"
#include "events/evl.h"
#include "platform/name_lookup.h"
#include "platform/worker_thread.h"

#include <netdb.h>

#include <set>
#include <string>
#include <vector>

gauge resolv_req_gauge("resolv_req");

void resolve_cb::on_resolve_addrs(int32_t, const uint32_t*, uint32_t)
{
    ASSERT(0);
}

void resolve_cb::on_resolve_addr(int32_t, uint32_t, const char*)
{
    ASSERT(0);
}

void resolve_cb::on_resolve_txt(int32_t, const char*)
{
    ASSERT(0);
}

namespace {

uint32_t time_limit_ms = 20000;

// One outstanding lookup. The worker writes the result fields; the loop reads
// them only after the worker's signal and join.
class resolv_req : public evl_cb {
public:
    resolv_req(int kind, const char* name, resolve_cb* cb) : kind(kind), name(name), cb(cb) {}

    bool start();

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

    const int kind;
    const std::string name;
    resolve_cb* cb;

private:
    void run();
    void answer(int32_t code);

    worker_thread worker_;
    evl_obj done_{this};
    evl_timer limit_{this};
    int32_t code_ = -1;
    std::vector<uint32_t> addrs_;
    std::string name_result_;
    std::string text_;
    gauged<resolv_req_gauge> counted_;
};

// The live requests. Process-wide because lookups are: every requester of the
// process shares the one limit. Made at the first request and kept.
std::set<resolv_req*>* live;

void refuse(int kind, resolve_cb* cb)
{
    switch (kind) {
    case RESOLV_addrs:
        cb->on_resolve_addrs(-1, nullptr, 0);
        break;
    case RESOLV_addr:
        cb->on_resolve_addr(-1, 0, nullptr);
        break;
    case RESOLV_txt:
        cb->on_resolve_txt(-1, nullptr);
        break;
    default:
        ASSERT(0);
    }
}

bool resolv_req::start()
{
    if (worker_.start([this] { run(); }) != 0)
        return false;
    done_.handle = worker_.fd();
    evl_obj_watch(done_);
    limit_.interval = time_limit_ms;
    evl_timer_set(limit_);
    return true;
}

void resolv_req::run()
{
    switch (kind) {
    case RESOLV_addrs:
    case RESOLV_addr:
        code_ = os_lookup_ip4(name, kind == RESOLV_addr, addrs_);
        if (code_ == 0 && kind == RESOLV_addr)
            name_result_ = name;
        break;
    case RESOLV_txt:
        code_ = os_lookup_txt(name, text_);
        break;
    }
}

void resolv_req::answer(int32_t code)
{
    resolve_cb* c = cb;
    cb = nullptr;
    switch (kind) {
    case RESOLV_addrs:
        c->on_resolve_addrs(code, addrs_.empty() ? nullptr : addrs_.data(), static_cast<uint32_t>(addrs_.size()));
        break;
    case RESOLV_addr:
        c->on_resolve_addr(code, addrs_.empty() ? 0 : addrs_[0], name_result_.c_str());
        break;
    case RESOLV_txt:
        c->on_resolve_txt(code, text_.c_str());
        break;
    default:
        ASSERT(0);
    }
}

// The requester is not kept waiting past the limit. The thread cannot be
// stopped inside the system call, so the request stays in the set (and
// counts against the limit) until it ends.
void resolv_req::on_timer(evl_timer& t)
{
    evl_timer_cancel(t);
    if (!cb)
        return;
    log_printf("resolv: %s timed out\n", name.c_str());
    addrs_.clear();
    name_result_.clear();
    text_.clear();
    answer(kind == RESOLV_txt ? TRY_AGAIN : EAI_AGAIN);
}

void resolv_req::on_signal(evl_obj& reg)
{
    evl_obj_unwatch(reg);
    evl_timer_cancel(limit_);
    worker_.join();
    // Still in the set while the callback runs: it counts against the limit.
    if (cb)
        answer(code_);
    live->erase(this);
    delete this;
}

} // namespace

void resolv_start(int kind, const char* name, resolve_cb* cb)
{
    if (!live)
        live = new std::set<resolv_req*>;
    if (kind != RESOLV_addrs && kind != RESOLV_addr && kind != RESOLV_txt) {
        ASSERT(0);
        return;
    }
    if (!ASSERT(cb))
        return;
    if (live->size() >= resolv_max_outstanding) {
        log_printf("resolv: too many lookups, %s refused\n", name ? name : "");
        refuse(kind, cb);
        return;
    }
    auto* req = new resolv_req(kind, name ? name : "", cb);
    if (!req->start()) {
        delete req;
        refuse(kind, cb);
        return;
    }
    live->insert(req);
}

void resolv_cancel(resolve_cb* cb)
{
    if (!live || !cb)
        return;
    for (resolv_req* req : *live)
        if (req->cb == cb)
            req->cb = nullptr;
}

void resolv_set_time_limit(uint32_t ms)
{
    time_limit_ms = ms;
}

int resolv_outstanding()
{
    return live ? static_cast<int>(live->size()) : 0;
}
