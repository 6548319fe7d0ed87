/*
 * Runs a proxy auto-configuration script in a fresh Duktape heap and returns the text its
 * FindProxyForURL gives. The helpers in pac_env are installed first, then the script is compiled
 * and run, then its function is called with the URL and the host. Helpers that need the network
 * reach the caller's pac_host_cb through small C functions. One pac_heap per run holds the memory
 * count and the deadline; the allocator, the host functions and the executor's time check all
 * share it. Nothing survives from one run to the next.
 */
#include "platform/pac_runner.h"

#include "common/log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "duktape.h"

namespace {

using pac_clock = std::chrono::steady_clock;

// One run's heap bookkeeping; duktape hands it back to the allocator and to
// the executor's time-out check as the heap's user data.
struct pac_heap {
    pac_host_cb* cb;
    // Taken from a steady clock, so setting the system time neither shortens nor extends a run.
    pac_clock::time_point deadline;
    // The sum of the sizes duktape asked for, without the block headers. It never exceeds limit,
    // so limit - used cannot wrap around.
    size_t used = 0;
    size_t limit;
    // These two record why a run was stopped, so that error_text can name the limit rather than
    // the script error that followed from it.
    bool timed_out = false;
    bool out_of_memory = false;
};

// Each block carries its size in front, so the heap's total can be kept.
constexpr size_t block_header = 16;

void* pac_alloc(void* udata, duk_size_t size)
{
    auto* h = static_cast<pac_heap*>(udata);
    if (size > h->limit - h->used) {
        h->out_of_memory = true;
        return nullptr;
    }
    auto* p = static_cast<char*>(malloc(size + block_header));
    // When malloc itself fails, out_of_memory stays false; that flag stands for the run's own
    // limit only.
    if (!p)
        return nullptr;
    memcpy(p, &size, sizeof size);
    h->used += size;
    // The engine sees the address after the header, so freeing and resizing must step back by the
    // same amount to find the real block.
    return p + block_header;
}

void pac_free(void* udata, void* ptr)
{
    if (!ptr)
        return;
    auto* h = static_cast<pac_heap*>(udata);
    char* base = static_cast<char*>(ptr) - block_header;
    size_t size;
    memcpy(&size, base, sizeof size);
    h->used -= size;
    free(base);
}

void* pac_realloc(void* udata, void* ptr, duk_size_t size)
{
    if (!ptr)
        return pac_alloc(udata, size);
    if (size == 0) {
        pac_free(udata, ptr);
        return nullptr;
    }
    auto* h = static_cast<pac_heap*>(udata);
    char* base = static_cast<char*>(ptr) - block_header;
    size_t old;
    memcpy(&old, base, sizeof old);
    // Only the growth has to fit. With a limit of 1000 and 900 used, a block of 200 may grow to
    // 280 (80 more, 100 left) but not to 320. Shrinking always passes, and the first test keeps
    // size - old from wrapping.
    if (size > old && size - old > h->limit - h->used) {
        h->out_of_memory = true;
        return nullptr;
    }
    auto* q = static_cast<char*>(realloc(base, size + block_header));
    // A failed realloc leaves the old block alive with its header unchanged, so the count must
    // stay as it is too.
    if (!q)
        return nullptr;
    memcpy(q, &size, sizeof size);
    h->used = h->used - old + size;
    return q + block_header;
}

// Only reached for an error outside a protected call, which this file never
// makes; duktape requires that the handler does not return.
void pac_fatal(void*, const char* msg)
{
    log_printf("pxy: script engine failed: %s\n", msg ? msg : "");
    abort();
}

// A C function called by the engine gets only the context. The user data given to duk_create_heap
// leads back to the run's bookkeeping and through it to the callbacks.
pac_heap* heap_of(duk_context* ctx)
{
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return static_cast<pac_heap*>(funcs.udata);
}

// Copies the argument as text, because the engine's string lives only as long as its value does.
// The safe conversion turns an error raised while converting into text instead of throwing it.
std::string arg_text(duk_context* ctx, duk_idx_t i)
{
    duk_size_t n = 0;
    const char* s = duk_safe_to_lstring(ctx, i, &n);
    return std::string(s ? s : "", n);
}

// The host functions stop doing work once the run is out of time: a lookup
// can block for seconds, and the executor's own check cannot interrupt it.
bool out_of_time(pac_heap* h)
{
    return pac_clock::now() >= h->deadline;
}

duk_ret_t host_is_resolvable(duk_context* ctx)
{
    pac_heap* h = heap_of(ctx);
    std::string host = arg_text(ctx, 0);
    // Past the deadline the callback is skipped and the script sees false, as for a name that does
    // not resolve.
    duk_push_boolean(ctx, !out_of_time(h) && h->cb->on_pac_is_resolvable(host));
    return 1;
}

duk_ret_t host_resolve(duk_context* ctx)
{
    pac_heap* h = heap_of(ctx);
    std::string host = arg_text(ctx, 0);
    std::string addr;
    if (!out_of_time(h) && h->cb->on_pac_resolve(host, addr) == 0)
        duk_push_lstring(ctx, addr.data(), addr.size());
    else
        duk_push_null(ctx);
    // The return value 1 tells duktape that the top of the stack is the result; 0 would hand
    // undefined to the script. The isInNet helper tests for the null pushed above.
    return 1;
}

duk_ret_t host_my_ip(duk_context* ctx)
{
    pac_heap* h = heap_of(ctx);
    std::string addr;
    if (!out_of_time(h) && h->cb->on_pac_my_ip(addr) == 0)
        duk_push_lstring(ctx, addr.data(), addr.size());
    else
        duk_push_null(ctx);
    return 1;
}

duk_ret_t host_is_in_net(duk_context* ctx)
{
    pac_heap* h = heap_of(ctx);
    std::string addr = arg_text(ctx, 0), dest = arg_text(ctx, 1), mask = arg_text(ctx, 2);
    // There is no time check here: the isInNet helper has already turned a host name into an
    // address through resolve, which has one, and does not call this when that gave null.
    duk_push_boolean(ctx, h->cb->on_pac_is_in_net(addr, dest, mask));
    return 1;
}

// The PAC helpers, defined as globals over the host object `h`. The host
// object itself stays out of the script's reach: only these closures hold it.
const char pac_env[] = R"js((function (g, h) {
'use strict';
var days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
var dotted = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

// The arguments without a trailing "GMT", and whether it was there.
function split(args) {
    var a = Array.prototype.slice.call(args);
    var gmt = a.length > 0 && a[a.length - 1] === 'GMT';
    if (gmt)
        a.pop();
    return { a: a, d: new Date(), gmt: gmt };
}
// Inclusive range test that wraps around when the start lies after the end.
function within(cur, lo, hi) {
    return lo <= hi ? cur >= lo && cur <= hi : cur >= lo || cur <= hi;
}

g.isPlainHostName = function (host) { return String(host).indexOf('.') < 0; };
g.dnsDomainIs = function (host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
};
g.localHostOrDomainIs = function (host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || hostdom.lastIndexOf(host + '.', 0) === 0;
};
g.dnsDomainLevels = function (host) { return String(host).split('.').length - 1; };
g.shExpMatch = function (str, exp) {
    var re = String(exp).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp('^' + re + '$').test(String(str));
};
g.isResolvable = function (host) { return h.isResolvable(String(host)); };
g.dnsResolve = function (host) { return h.resolve(String(host)); };
g.myIpAddress = function () { return h.myIp() || '127.0.0.1'; };
g.isInNet = function (host, pattern, mask) {
    var a = dotted.test(String(host)) ? String(host) : h.resolve(String(host));
    return a !== null && h.isInNet(a, String(pattern), String(mask));
};
g.weekdayRange = function () {
    var s = split(arguments);
    var lo = days.indexOf(String(s.a[0])), hi = s.a.length > 1 ? days.indexOf(String(s.a[1])) : lo;
    if (lo < 0 || hi < 0)
        return false;
    return within(s.gmt ? s.d.getUTCDay() : s.d.getDay(), lo, hi);
};
// Each argument is a day (1-31), a month name or a year (a number above 31);
// one or two values name a single field, four or six give a start and an end
// of (day, month), (month, year) or (day, month, year).
g.dateRange = function () {
    var s = split(arguments), a = s.a, n = a.length;
    var cur = {
        d: s.gmt ? s.d.getUTCDate() : s.d.getDate(),
        m: s.gmt ? s.d.getUTCMonth() : s.d.getMonth(),
        y: s.gmt ? s.d.getUTCFullYear() : s.d.getFullYear()
    };
    function read(part) {
        var v = { d: 0, m: 0, y: 0, kinds: '' };
        for (var i = 0; i < part.length; i++) {
            var m = months.indexOf(String(part[i]));
            if (m >= 0) { v.m = m; v.kinds += 'm'; }
            else if (typeof part[i] === 'number' && part[i] > 31) { v.y = part[i]; v.kinds += 'y'; }
            else if (typeof part[i] === 'number' && part[i] >= 1) { v.d = part[i]; v.kinds += 'd'; }
            else return null;
        }
        return v;
    }
    function key(v, kinds) {
        return (kinds.indexOf('y') >= 0 ? v.y : 0) * 10000 + (kinds.indexOf('m') >= 0 ? v.m : 0) * 100 +
            (kinds.indexOf('d') >= 0 ? v.d : 0);
    }
    var lo, hi;
    if (n === 1 || n === 2) {
        lo = read([a[0]]); hi = read([a[n - 1]]);
    } else if (n === 4 || n === 6) {
        lo = read(a.slice(0, n / 2)); hi = read(a.slice(n / 2));
    } else {
        return false;
    }
    if (!lo || !hi || lo.kinds !== hi.kinds)
        return false;
    return within(key(cur, lo.kinds), key(lo, lo.kinds), key(hi, lo.kinds));
};
// One hour; two hours (the second one's start excluded); hour and minute
// pairs; or hour, minute and second triples.
g.timeRange = function () {
    var s = split(arguments), a = s.a, n = a.length;
    var hh = s.gmt ? s.d.getUTCHours() : s.d.getHours();
    var mm = s.gmt ? s.d.getUTCMinutes() : s.d.getMinutes();
    var ss = s.gmt ? s.d.getUTCSeconds() : s.d.getSeconds();
    var cur = hh * 3600 + mm * 60 + ss;
    if (n === 1)
        return hh === Number(a[0]);
    var lo, hi;
    if (n === 2) { lo = a[0] * 3600; hi = a[1] * 3600 - 1; }
    else if (n === 4) { lo = a[0] * 3600 + a[1] * 60; hi = a[2] * 3600 + a[3] * 60 - 1; }
    else if (n === 6) { lo = a[0] * 3600 + a[1] * 60 + a[2]; hi = a[3] * 3600 + a[4] * 60 + a[5]; }
    else return false;
    if (hi < 0)
        hi += 86400;
    return within(cur, lo, hi);
};
}))js";

// Expects the receiving object on top of the stack and leaves it there. A fixed nargs makes
// duktape fill missing arguments with undefined and drop extra ones, so the functions can read
// their arguments by index without counting them.
void put_host_function(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t nargs)
{
    duk_push_c_function(ctx, fn, nargs);
    duk_put_prop_string(ctx, -2, name);
}

// The error at the top of the stack as one line.
std::string error_text(duk_context* ctx, pac_heap& h)
{
    // The limits come first because the engine's own message would only describe their
    // consequence.
    if (h.timed_out)
        return "time limit reached";
    if (h.out_of_memory)
        return "memory limit reached";
    std::string s = duk_safe_to_string(ctx, -1);
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

class heap_holder {
public:
    explicit heap_holder(pac_heap& h)
        : ctx(duk_create_heap(pac_alloc, pac_realloc, pac_free, &h, pac_fatal))
    {
    }
    ~heap_holder()
    {
        if (ctx)
            duk_destroy_heap(ctx);
    }
    heap_holder(const heap_holder&) = delete;
    heap_holder& operator=(const heap_holder&) = delete;
    duk_context* const ctx;
};

} // namespace

// Called by duktape's executor now and then while script code runs; a nonzero answer makes it
// throw. The deadline does not move, so once it has passed every further call answers 1 as well,
// and a script that catches the error is stopped again.
extern "C" int pac_exec_timeout_check(void* udata)
{
    auto* h = static_cast<pac_heap*>(udata);
    if (!h || pac_clock::now() < h->deadline)
        return 0;
    h->timed_out = true;
    return 1;
}

// On success only `list` is written, on failure only `error`. The time limit covers the whole run,
// from creating the heap to the end of FindProxyForURL.
bool pac_find_proxy(const std::string& script, const std::string& url, const std::string& host, pac_host_cb& cb,
    const pac_limits& limits, std::string& list, std::string& error)
{
    pac_heap h;
    h.cb = &cb;
    h.deadline = pac_clock::now() + std::chrono::milliseconds(limits.time_ms);
    h.limit = limits.memory;
    // The bookkeeping must be filled in before this line, since creating the heap already
    // allocates through it. It must also be declared earlier, so that it is destroyed later:
    // tearing down the heap calls pac_free, which still updates h.used.
    heap_holder heap(h);
    duk_context* ctx = heap.ctx;
    if (!ctx) {
        error = "cannot create the script engine";
        return false;
    }

    // No engine internals for the script.
    duk_push_global_object(ctx);
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_pop(ctx);

    // pac_env is one function expression, so evaluating it leaves that function on the stack. The
    // global object and a new host object are pushed on top and become its arguments g and h in
    // the call below. The size leaves out the literal's terminating zero.
    if (duk_peval_lstring(ctx, pac_env, sizeof pac_env - 1) != 0) {
        error = "helpers: " + error_text(ctx, h);
        return false;
    }
    duk_push_global_object(ctx);
    duk_push_object(ctx);
    put_host_function(ctx, "isResolvable", host_is_resolvable, 1);
    put_host_function(ctx, "resolve", host_resolve, 1);
    put_host_function(ctx, "myIp", host_my_ip, 0);
    put_host_function(ctx, "isInNet", host_is_in_net, 3);
    if (duk_pcall(ctx, 2) != 0) {
        error = "helpers: " + error_text(ctx, h);
        return false;
    }
    // Drops the helper function's unused result, so the script starts with an empty stack.
    duk_pop(ctx);

    duk_push_lstring(ctx, script.data(), script.size());
    duk_push_string(ctx, "proxy.pac");
    // Compiled as a global program, so the functions the script declares become globals and can be
    // looked up below. Syntax errors and errors while running both leave the error on top of the
    // stack, where error_text reads it.
    if (duk_pcompile(ctx, 0) != 0 || duk_pcall(ctx, 0) != 0) {
        error = error_text(ctx, h);
        return false;
    }
    duk_pop(ctx);

    if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1)) {
        error = "the script defines no FindProxyForURL";
        return false;
    }
    duk_push_lstring(ctx, url.data(), url.size());
    duk_push_lstring(ctx, host.data(), host.size());
    if (duk_pcall(ctx, 2) != 0) {
        error = error_text(ctx, h);
        return false;
    }
    // The result is not converted: null, undefined or a number counts as an error rather than
    // becoming text such as "null".
    if (!duk_is_string(ctx, -1)) {
        error = "FindProxyForURL returned no text";
        return false;
    }
    duk_size_t n = 0;
    const char* s = duk_get_lstring(ctx, -1, &n);
    // Copied now, because s points into the heap that is destroyed on return.
    list.assign(s, n);
    return true;
}
