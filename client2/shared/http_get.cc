/*
 * Runs a download as a reference-counted object that moves from URL checks through optional proxy
 * discovery and name lookup to a connected socket, on which it opens a stack of pipes. The pipes'
 * data, end and errors are passed on to the owner's callback object, which also serves as the key
 * for cancelling. The owner holds one reference and a pending lookup another, so a cancelled
 * download can outlive its cancel until the lookup's answer has come in. The first error or the
 * cancel marks it dead, and later lookup answers are then dropped.
 */
#include "client2/shared/http_get.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/http_stack.h"
#include "client2/shared/proxy_info.h"
#include "client2/shared/shared_config.h"
#include "common/log.h"
#include "common/refcnt.h"
#include "common/text_forms.h"
#include "common/uue.h"
#include "events/evl.h"
#include "platform/socket.h"
#include "resolv/resolv.h"
#include "stack/io_pipe.h"
#include "stack/io_proxy_pipe.h"
#include "stack/url_split.h"

#include <cstring>
#include <set>

gauge download_gauge("download");

http_proxy_settings::http_proxy_settings(const shared_config& cfg)
    : auto_detect(cfg.pxy_auto), host(cfg.pxy_addr), port(cfg.pxy_port), user(cfg.pxy_user),
      password(cfg.pxy_pass)
{
}

http_proxy_settings::~http_proxy_settings()
{
    secret_wipe(password);
}

namespace {

class download : public ref_counted, public resolve_cb, public proxy_addr_cb, public io_pipe_cb {
public:
    download(evl& loop, http_get_cb* cb) : cb(cb), loop_(loop) {}
    ~download() override;

    void start(const std::string& url, const http_proxy_settings* proxy, bool post, const bytes& body,
        const std::string& content_type, const std::string& cookie);
    void cancel();

    void on_resolve_addrs(int32_t code, const uint32_t* addrs, uint32_t count) override;
    void on_proxy_addr(const char* host, int32_t port) override;

    void on_io_ready() override {}
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    http_get_cb* const cb;
    // Set by the owner's cancel alone, while dead_ is also set by an error; a failed download
    // still waits for its cancel.
    bool closed = false;

private:
    void report(const char* text, int32_t code);
    void resolve(const std::string& host);
    void connect(uint32_t addr);

    evl& loop_;
    io_pipe* top_ = nullptr;
    bool direct_ = true;
    bool dead_ = false;
    bool https_ = false;
    std::string url_;
    url_parts parts_;
    std::string conn_host_;
    uint16_t conn_port_ = 0;
    // Filled only for a proxied download: the server the proxy is to reach, and the encoded proxy
    // credentials.
    proxy_target target_;
    bool post_ = false;
    bytes body_;
    std::string content_type_;
    std::string cookie_;
    gauged<download_gauge> counted_;
};

// The live downloads of every loop, so that an owner's cancel finds its own;
// made at first use and kept.
std::set<download*>* live;

bool port_from_text(const std::string& text, uint16_t& port)
{
    // Five digits keep the sum at 99999 or less, so it cannot overflow; leading zeros pass, and
    // "00080" gives 80.
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v < 1 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

download::~download()
{
    ASSERT(closed && !refs);
    resolv_cancel(this);
    proxy_info_job_cancel(this);
    if (top_) {
        // top_ is cleared first, so that nothing reached from close() finds the pipe through it.
        io_pipe* top = top_;
        top_ = nullptr;
        top->close();
    }
    secret_wipe(target_.auth);
    live->erase(this);
}

void download::report(const char* text, int32_t code)
{
    if (!ASSERT(!dead_))
        return;
    // Set before the callback, because the owner may cancel from within on_error; the caller's
    // hold keeps the object alive until the call unwinds.
    dead_ = true;
    cb->on_error(text, code);
}

void download::start(const std::string& url, const http_proxy_settings* proxy, bool post, const bytes& body,
    const std::string& content_type, const std::string& cookie)
{
    ref_ptr<download> hold(this);
    url_ = url;
    post_ = post;
    body_ = body;
    content_type_ = content_type;
    cookie_ = cookie;
    if (!url_split(url, parts_)) {
        report("url", -1);
        return;
    }
    https_ = parts_.scheme == "https";
    if (parts_.port.empty())
        parts_.port = https_ ? "443" : "80";
    if (parts_.scheme != "http" && parts_.scheme != "https") {
        report("url", -2);
        return;
    }
    uint16_t port;
    if (!port_from_text(parts_.port, port)) {
        report("url", -4);
        return;
    }

    if (!proxy) {
        conn_host_ = parts_.host;
        conn_port_ = port;
        uint32_t ip;
        if (ip4_from_text(parts_.host, ip)) {
            log_printf("resolv: url has ip on it\n");
            // No lookup runs here, but on_resolve_addrs gives back a lookup's reference, so one is
            // taken for it.
            add_ref();
            on_resolve_addrs(0, &ip, 1);
            return;
        }
        resolve(parts_.host);
        return;
    }

    direct_ = false;
    if (!proxy->user.empty()) {
        std::string cred = proxy->user + ":" + proxy->password;
        target_.auth = "Basic " + uue_encode(cred);
        secret_wipe(cred);
    }
    target_.host = parts_.host;
    target_.port = port;
    // Discovery goes first: a configured host and port are not used when auto_detect is set.
    if (proxy->auto_detect) {
        add_ref();
        proxy_info_job_start(loop_, this, parts_.host.c_str());
    } else if (!proxy->host.empty() && proxy->port != 0) {
        conn_host_ = proxy->host;
        conn_port_ = proxy->port;
        resolve(conn_host_);
    } else {
        report("proxy", -1);
    }
}

void download::resolve(const std::string& host)
{
    // Taken before the lookup starts, and given back by on_resolve_addrs.
    add_ref();
    resolv_start(loop_, RESOLV_addrs, host.c_str(), this);
}

void download::on_proxy_addr(const char* host, int32_t port)
{
    // The hold must precede release(): after a cancel the lookup's reference may be the last one,
    // and dead_ is still read below.
    ref_ptr<download> hold(this);
    ASSERT(!direct_);
    release();
    if (dead_)
        return;
    if (!host || !*host || port <= 0 || port > 65535) {
        report("proxy", -2);
        return;
    }
    conn_host_ = host;
    conn_port_ = static_cast<uint16_t>(port);
    resolve(conn_host_);
}

void download::on_resolve_addrs(int32_t code, const uint32_t* addrs, uint32_t count)
{
    ref_ptr<download> hold(this);
    release();
    if (dead_)
        return;
    if (code != 0 || count == 0 || !addrs) {
        report("resolve", code);
        return;
    }
    // Only the first address is tried; there is no fallback to the others.
    connect(addrs[0]);
}

void download::connect(uint32_t addr)
{
    int fd = -1;
    if (sk_tcp_create(fd) != 0) {
        report("unblock", 0);
        return;
    }
    if (int err = sk_connect(fd, addr, conn_port_)) {
        log_printf("web: connect to %s:%u: %s\n", ip4_to_text(addr).c_str(), conn_port_, strerror(err));
        // No pipe has taken the socket yet, so it is closed here, and before the report hands
        // control to the owner.
        sk_close(fd);
        report("connect", 0);
        return;
    }
    top_ = http_stack_create(fd, loop_, url_, https_, direct_ ? nullptr : &target_, post_, body_, content_type_,
        cookie_);
    if (!top_) {
        report("url", -1);
        return;
    }
    top_->open(this);
}

void download::on_io_read(bytes& data)
{
    // If the owner cancels from within on_data, the hold puts off the destructor, and with it the
    // closing of the pipes, until this call is done.
    ref_ptr<download> hold(this);
    if (!ASSERT(!dead_))
        return;
    cb->on_data(data.data(), static_cast<uint32_t>(data.size()));
}

void download::on_io_close()
{
    ref_ptr<download> hold(this);
    if (!ASSERT(!dead_))
        return;
    cb->on_done();
}

void download::on_io_error(const char* text, int32_t code)
{
    ref_ptr<download> hold(this);
    if (!ASSERT(!dead_))
        return;
    report(text, code);
}

void download::cancel()
{
    dead_ = true;
    closed = true;
    release();
}

} // namespace

void http_get_start(evl& loop, const std::string& url, const http_proxy_settings* proxy, http_get_cb* cb,
    bool post, const bytes& body, const std::string& content_type, const std::string& cookie)
{
    if (!ASSERT(cb))
        return;
    if (!live)
        live = new std::set<download*>;
    auto* d = new download(loop, cb);
    // Listed before start(), which can report a bad URL at once; an owner that cancels from that
    // on_error must find its download here.
    live->insert(d);
    d->start(url, proxy, post, body, content_type, cookie);
}

void http_get_cancel(http_get_cb* cb)
{
    if (!live)
        return;
    bool seen = false;
    for (download* d : *live) {
        if (d->cb != cb)
            continue;
        // A cancelled download stays listed while a lookup still holds it, and the same callback
        // object may have started another since, so closed entries are passed over.
        seen = true;
        if (!d->closed) {
            d->cancel();
            // Leaves the loop at once, since cancel() may have destroyed the download and erased
            // the element the iterator stands on. One call therefore ends one download.
            return;
        }
    }
    // Reached with `seen` set only when every match was already cancelled, which the assertion
    // reports; a callback with no download listed is passed over silently.
    if (seen)
        ASSERT(!seen);
}
