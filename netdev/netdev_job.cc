/*
 * Runs adapter operations one at a time on worker threads and reports each result on the event
 * loop's thread. A request with a callback goes through queue_new to netdev_job_queue, which
 * starts it or puts it behind the running one; start hands it to a worker, where run_op does the
 * work. The worker's end reaches on_signal, and finish then reports, joins and starts the next
 * job. The shared task_state has no lock, so queueing and completion must stay on one thread.
 */
#include "netdev/netdev_job.h"

#include "common/log.h"
#include "events/evl.h"
#include "netdev/bridge.h"
#include "netdev/ipv6_stack_job.h"
#include "netdev/netdev_conf.h"
#include "netdev/tap_install.h"
#include "netdev/tap_state.h"
#include "platform/worker_thread.h"

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The running job: its worker and the loop registration that hears it end.
class job_run : public evl_cb {
public:
    job_run(evl& loop, const netdev_job& j) : evl_cb(loop), job(j) {}

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

    netdev_job job; // the worker writes `result` (and `bridge`) before it signals
    worker_thread worker;
    // Declared after the worker, so it is destroyed before the worker whose descriptor it holds as
    // its handle.
    evl_obj done{this};
};

// While a job runs, `current` owns it and `running` stays true until finish has reported and
// joined it. Jobs wait in `queue` only behind a running one, each with the loop it is to start on;
// that loop is not owned and must outlive the wait.
struct task_state {
    bool running = false;
    std::unique_ptr<job_run> current;
    std::deque<std::pair<evl*, netdev_job>> queue;
    netdev_job_ops* ops = nullptr;
    bool disable_bridge2 = false;
};

task_state& task()
{
    static task_state t;
    return t;
}

// Falls back to the built-in operations when none were put in. The worker calls this too, which is
// why the pointer may change only while the queue is idle.
netdev_job_ops& ops()
{
    static netdev_job_ops real;
    return task().ops ? *task().ops : real;
}

void log_job(const netdev_job& j, const char* what)
{
    log_printf("tap: job [%s, %s, %d] %s\n", j.name.c_str(), netdev_job_name(j.op), j.flag, what);
}

// On the worker thread.
bool run_op(netdev_job& j)
{
    netdev_job_ops& o = ops();
    switch (j.op) {
    case JOB_add_tapdev:
        return o.add_tapdev(j.name);
    case JOB_set_tapdev:
        return o.set_tapdev(j.name, j.flag != 0);
    case JOB_del_tapdev:
        return o.del_tapdev(j.name);
    case JOB_add_bridge:
        return o.add_bridge(j.name, j.conn, j.bridge);
    case JOB_del_bridge:
        return o.del_bridge(j.name, j.bridge);
    case JOB_set_netcli:
        return o.set_netcli(j.name, j.flag != 0);
    case JOB_load_ipv6_stack:
        return o.load_ipv6_stack();
    default:
        return log_assert_failed("(job->op, false)", __FILE__, __LINE__);
    }
}

// Calls the callback that belongs to the job's kind. A kind outside the table ends without a
// callback, and a missing callback is logged and the result dropped; in both cases finish carries
// on with the queue.
void report(const netdev_job& j)
{
    if (j.op < JOB_add_tapdev || j.op > JOB_load_ipv6_stack)
        return;
    if (!j.cb) {
        log_assert_failed("job.cb", __FILE__, __LINE__);
        return;
    }
    bool ok = j.result != 0;
    switch (j.op) {
    case JOB_add_tapdev:
        return j.cb->on_add_tapdev(j.name, ok);
    case JOB_set_tapdev:
        return j.cb->on_set_tapdev(j.name, j.flag != 0, ok);
    case JOB_del_tapdev:
        return j.cb->on_del_tapdev(j.name, ok);
    case JOB_add_bridge:
        // The bridge name is passed as the worker left it, since add_bridge may have rewritten the
        // job's copy.
        return j.cb->on_add_bridge(j.name, ok, j.bridge);
    case JOB_del_bridge:
        return j.cb->on_del_bridge(j.name, ok);
    case JOB_set_netcli:
        return j.cb->on_set_netcli(j.name, j.flag != 0, ok);
    case JOB_load_ipv6_stack:
        return j.cb->on_load_ipv6_stack(ok);
    }
}

void start(evl& loop, const netdev_job& j);

// The current job has ended (or never started): report it, then start the
// next one.
void finish()
{
    task_state& t = task();
    job_run* r = t.current.get();
    log_job(r->job, r->job.result ? "done, result: success" : "done, result: failure");
    // `running` is still true here, so a job queued from inside the callback goes to the back of
    // the queue. Were it cleared first, that job would start at once and replace `current` while
    // `r` is still in use.
    report(r->job);
    // A job whose thread did not start was never watched, so there may be nothing to unregister.
    if (r->done.registered())
        r->loop().obj_unwatch(r->done);
    // The thread's function holds a pointer into this job_run, so it must be over before the
    // object goes.
    r->worker.join();
    // start() below puts a new job into `current`. Holding the old one here keeps it alive until
    // finish returns, which matters because its own on_signal may be the caller.
    std::unique_ptr<job_run> ended = std::move(t.current);
    t.running = false;
    // With A ended and B and C waiting, this starts B and leaves C for B's own finish.
    if (!t.queue.empty()) {
        auto [loop, next] = std::move(t.queue.front());
        t.queue.pop_front();
        start(*loop, next);
    }
}

void job_run::on_signal(evl_obj& reg)
{
    if (!ASSERT(&reg == &done))
        return;
    finish();
}

void start(evl& loop, const netdev_job& j)
{
    task_state& t = task();
    t.current = std::make_unique<job_run>(loop, j);
    job_run* r = t.current.get();
    log_job(r->job, "start thread ..");
    t.running = true;
    // The worker writes through this pointer. The address holds because job_run lives on the heap
    // and is freed only after the join.
    netdev_job* job = &r->job;
    if (int err = ops().start_thread(r->worker, [job] {
            log_job(*job, "thread started");
            job->result = run_op(*job) ? 1 : 0;
        })) {
        // The queue goes on: the requester hears of the failure as of any.
        log_printf("tap: job thread not started, %s\n", strerror(err));
        // A failed start ends like a failed operation: finish reports it and moves on to the next
        // job, so several failures in a row nest start and finish calls.
        r->job.result = 0;
        finish();
        return;
    }
    // The worker's descriptor is taken only after a successful start, and must be in the handle
    // before the loop is asked to watch it.
    r->done.handle = r->worker.fd();
    loop.obj_watch(r->done);
}

} // namespace

const char* netdev_job_name(uint32_t op)
{
    // Indexed by the job kind, so the order must follow the enum. Kind 7 gives the last name; kind
    // 8 equals the table's size and gives "?!".
    static const char* const names[] = {"JOB_unknown",  "JOB_add_tapdev", "JOB_set_tapdev", "JOB_del_tapdev",
                                        "JOB_add_bridge", "JOB_del_bridge", "JOB_set_netcli", "JOB_load_ipv6_stack"};
    return op < sizeof names / sizeof names[0] ? names[op] : "?!";
}

bool netdev_job_ops::add_tapdev(const std::string& name) { return ::add_tapdev(name); }
bool netdev_job_ops::set_tapdev(const std::string& name, bool up) { return ::set_tapdev(name, up); }

bool netdev_job_ops::del_tapdev(const std::string& name)
{
    // An empty name is passed on as no name at all, not as an empty string.
    return ::del_tapdev(name.empty() ? std::nullopt : std::optional<std::string>(name));
}

bool netdev_job_ops::add_bridge(const std::string& name, const std::string& conn, std::string& bridge)
{
    // The bridge setting is read when the operation runs, not when the job was queued.
    return ::add_bridge(name, conn, bridge, bridge_binding_method(task().disable_bridge2));
}

bool netdev_job_ops::del_bridge(const std::string& name, const std::string& bridge)
{
    return ::del_bridge(name, bridge, bridge_binding_method(task().disable_bridge2));
}

bool netdev_job_ops::set_netcli(const std::string& name, bool bind) { return ::set_netcli(name, bind); }
bool netdev_job_ops::load_ipv6_stack() { return ::load_ipv6_stack(); }

int netdev_job_ops::start_thread(worker_thread& worker, std::function<void()> fn) { return worker.start(std::move(fn)); }

void netdev_job_set_ops(netdev_job_ops* o)
{
    // Refused while a job runs or waits, as its worker could be using the old operations. The
    // pointer is kept without ownership and must outlive its use.
    if (ASSERT(!tapdev_task_busy()))
        task().ops = o;
}

void netdev_job_set_disable_bridge2(bool disable) { task().disable_bridge2 = disable; }

bool tapdev_task_busy()
{
    task_state& t = task();
    return t.running || !t.queue.empty();
}

bool netdev_job_queue(evl& loop, const netdev_job& job)
{
    task_state& t = task();
    if (!t.running) {
        start(loop, job);
        return true;
    }
    log_job(job, "queued");
    // Stores a copy, so the caller's job may go away, but its callback must live until the report.
    t.queue.emplace_back(&loop, job);
    return false;
}

namespace {

// Returns false whether the job started or was queued: the result is not known yet and comes
// through the callback.
bool queue_new(evl& loop, netdev_cb* cb, uint32_t op, const std::string& name, bool flag = false,
               const std::string& conn = "", const std::string& bridge = "")
{
    netdev_job j;
    j.cb = cb;
    j.op = op;
    j.name = name;
    j.flag = flag ? 1 : 0;
    j.conn = conn;
    j.bridge = bridge;
    netdev_job_queue(loop, j);
    return false;
}

} // namespace

bool netdev_job_add_tapdev(evl& loop, const std::string& name, netdev_cb* cb)
{
    // Without a callback the operation blocks the caller and does not wait for queued jobs.
    if (!cb)
        return ops().add_tapdev(name);
    return queue_new(loop, cb, JOB_add_tapdev, name);
}

bool netdev_job_set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb)
{
    if (!cb)
        return ops().set_tapdev(name, up);
    return queue_new(loop, cb, JOB_set_tapdev, name, up);
}

bool netdev_job_del_tapdev(evl& loop, const std::string& name, netdev_cb* cb)
{
    if (!cb)
        return ops().del_tapdev(name);
    return queue_new(loop, cb, JOB_del_tapdev, name);
}

bool netdev_job_add_bridge(evl& loop, const std::string& name, const std::string& conn, std::string& bridge,
                           netdev_cb* cb)
{
    if (!cb)
        return ops().add_bridge(name, conn, bridge);
    // The job gets its own copy of `bridge`; the caller's string stays as it is, and the final
    // name arrives in on_add_bridge.
    return queue_new(loop, cb, JOB_add_bridge, name, false, conn, bridge);
}

bool netdev_job_del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb)
{
    if (!cb)
        return ops().del_bridge(name, bridge);
    return queue_new(loop, cb, JOB_del_bridge, name, false, "", bridge);
}

bool netdev_job_load_ipv6_stack(evl& loop, netdev_cb* cb)
{
    if (!cb)
        return ops().load_ipv6_stack();
    log_printf("vpn: loading IPv6 stack ..\n");
    return queue_new(loop, cb, JOB_load_ipv6_stack, "");
}
