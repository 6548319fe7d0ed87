// The configuration-script download of proxy discovery. It runs on the
// discovery's worker thread, so it turns a loop of its own and looks names
// up with the blocking system call; the pipes are the downloads' own.

#include "client2/shared/http_stack.h"
#include "client2/shared/proxy_autoconf.h"
#include "common/log.h"
#include "events/evl.h"
#include "platform/file.h"
#include "platform/name_lookup.h"
#include "platform/socket.h"
#include "stack/io_pipe.h"
#include "stack/url_split.h"

#include <chrono>
#include <vector>

namespace {

// A script is small; a larger or slower answer is not one.
constexpr size_t max_script = 1u << 20;
constexpr auto fetch_time = std::chrono::seconds(10);

enum : int {
    FETCH_bad_url = -1,
    FETCH_timeout = -2,
    FETCH_too_big = -3,
    FETCH_io = -4,
};

class script_sink : public io_pipe_cb {
public:
    void on_io_ready() override {}
    void on_io_read(bytes& data) override
    {
        if (body.size() + data.size() > max_script) {
            fail(FETCH_too_big);
            return;
        }
        body += data;
    }
    void on_io_close() override { done = true; }
    void on_io_error(const char* text, int32_t code) override
    {
        log_printf("pxy: script download: %s %d\n", text, code);
        fail(code != 0 ? code : FETCH_io);
    }
    void fail(int code)
    {
        if (!done) {
            done = true;
            result = code;
        }
    }

    bytes body;
    bool done = false;
    int result = 0;
};

int fetch_file(const std::string& url, const std::string& path)
{
    std::string local = url.substr(url.find("://") + 3);
    std::string text;
    if (!os_read_file(local, text))
        return FETCH_io;
    return os_write_file(path, text.data(), text.size()) ? 0 : FETCH_io;
}

} // namespace

int pac_script_fetch(const std::string& url, const std::string& path, pac_deadline deadline)
{
    pac_scheme scheme = pac_location_scheme(url);
    if (scheme == PAC_SCHEME_file)
        return fetch_file(url, path);
    if (scheme != PAC_SCHEME_http && scheme != PAC_SCHEME_https)
        return FETCH_bad_url;
    bool https = scheme == PAC_SCHEME_https;
    // The pipes below read the scheme as written; they get it in the form
    // they know, the rest of the location as it came.
    std::string location = (https ? "https" : "http") + url.substr(url.find("://"));
    url_parts parts;
    if (!url_split(location, parts) || parts.host.empty())
        return FETCH_bad_url;
    uint32_t port = https ? 443 : 80;
    if (!parts.port.empty()) {
        port = 0;
        for (char c : parts.port) {
            if (c < '0' || c > '9' || port > 65535)
                return FETCH_bad_url;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port < 1 || port > 65535)
            return FETCH_bad_url;
    }
    std::vector<uint32_t> addrs;
    if (int rc = os_lookup_ip4_until(parts.host, true, deadline, addrs)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log_printf("pxy: script download: out of time looking up %s\n", parts.host.c_str());
            return FETCH_timeout;
        }
        return rc;
    }
    if (addrs.empty())
        return FETCH_io;

    evl loop;
    if (!loop.init())
        return FETCH_io;
    int fd = -1;
    if (int err = sk_tcp_create(fd))
        return err;
    if (int err = sk_connect(fd, addrs[0], static_cast<uint16_t>(port))) {
        sk_close(fd);
        return err;
    }
    io_pipe* top = http_stack_create(fd, loop, location, https, nullptr, false, {}, {}, {});
    if (!top)
        return FETCH_bad_url;
    script_sink sink;
    top->open(&sink);
    auto end = std::min(deadline, std::chrono::steady_clock::now() + fetch_time);
    while (!sink.done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            log_printf("pxy: script download: %s\n", end == deadline ? "out of time" : "timed out");
            sink.fail(FETCH_timeout);
            break;
        }
        loop.run_once(static_cast<uint32_t>(std::min<int64_t>(left.count(), 100)));
    }
    top->close();
    // The pipes free themselves at the end of their calls; one more turn
    // lets the TCP leaf leave the loop before the loop goes.
    loop.run_once(0);
    if (sink.result != 0)
        return sink.result;
    if (sink.body.empty())
        return FETCH_io;
    return os_write_file(path, sink.body.data(), sink.body.size()) ? 0 : FETCH_io;
}
