#include "resolv/resolv.h"

#include "common/log.h"
#include "events/evl.h"
#include "events/worker_job.h"
#include "platform/name_lookup.h"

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
class resolv_req : public worker_job {
public:
    resolv_req(evl& loop, int kind, const char* name, resolve_cb* cb)
        : worker_job(loop), kind(kind), name(name), cb(cb)
    {
    }

    const int kind;
    const std::string name;
    resolve_cb* cb;

private:
    void run() override;
    void on_time_limit() override;
    void on_finished() override;
    void answer(int32_t code, const std::vector<uint32_t>& addrs, const std::string& name_result,
        const std::string& text);

    int32_t code_ = -1;
    std::vector<uint32_t> addrs_;
    std::string name_result_;
    std::string text_;
    gauged<resolv_req_gauge> counted_;
};

// The live requests of every loop. Process-wide because lookups are: every
// requester of the process shares the one limit. Made at the first request
// and kept.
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

void resolv_req::answer(int32_t code, const std::vector<uint32_t>& addrs, const std::string& name_result,
    const std::string& text)
{
    resolve_cb* c = cb;
    cb = nullptr;
    switch (kind) {
    case RESOLV_addrs:
        c->on_resolve_addrs(code, addrs.empty() ? nullptr : addrs.data(), static_cast<uint32_t>(addrs.size()));
        break;
    case RESOLV_addr:
        c->on_resolve_addr(code, addrs.empty() ? 0 : addrs[0], name_result.c_str());
        break;
    case RESOLV_txt:
        c->on_resolve_txt(code, text.c_str());
        break;
    default:
        ASSERT(0);
    }
}

// The requester is not kept waiting past the limit. The thread cannot be
// stopped inside the system call, so the request stays in the set (and
// counts against the limit) until it ends. The answer is empty: the result
// fields are still the worker's.
void resolv_req::on_time_limit()
{
    if (!cb)
        return;
    log_printf("resolv: %s timed out\n", name.c_str());
    answer(kind == RESOLV_txt ? TRY_AGAIN : EAI_AGAIN, {}, {}, {});
}

void resolv_req::on_finished()
{
    // Still in the set while the callback runs: it counts against the limit.
    if (cb)
        answer(code_, addrs_, name_result_, text_);
    live->erase(this);
    delete this;
}

} // namespace

void resolv_start(evl& loop, int kind, const char* name, resolve_cb* cb)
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
    auto* req = new resolv_req(loop, kind, name ? name : "", cb);
    if (!req->start(time_limit_ms)) {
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
