#include "client2/engine/session/web_request.h"

#include "client2/shared/shared_config.h"
#include "common/log.h"

#include <cstring>

namespace {

// A server list is "OK" and a line of weight and host name per server; a
// MiB holds thousands of them. Anything longer is a broken or hostile
// server, and is not worth the memory.
constexpr size_t body_max = 1 << 20;

} // namespace

web_request::~web_request() { detach(); }

void web_request::detach()
{
    if (running_)
        http_get_cancel(this);
    running_ = false;
}

bool web_request::start(const std::string& url)
{
    log_printf("web: start web request '%s'\n", url.c_str());
    detach();
    url_ = url;
    direct_first_ = true;
    body_.clear();
    running_ = true;
    http_get_start(loop_, url_, nullptr, this);
    return true;
}

void web_request::on_data(const char* data, uint32_t length)
{
    log_printf("web: http get %d bytes\n", length);
    if (length > body_max - body_.size()) {
        log_printf("web: http body over %u bytes, dropped\n", static_cast<unsigned>(body_max));
        detach();
        bytes().swap(body_);
        bytes none; // the callback may start the next request
        cb_->on_web_request(this, false, none);
        return;
    }
    body_.append(data, length);
}

void web_request::on_done()
{
    log_printf("web: http download complete, total bytes %d\n", static_cast<int>(body_.size()));
    detach();
    // The callback may start the next request, which reuses the buffer.
    bytes body = std::move(body_);
    cb_->on_web_request(this, true, body);
}

void web_request::on_error(const char* text, int32_t code)
{
    log_printf("web: http error, [%s], %d\n", text, code);
    if (!direct_first_ || std::strcmp(text, "http") == 0 || !proxy_cfg_) {
        detach();
        bytes body = std::move(body_);
        cb_->on_web_request(this, false, body);
        return;
    }
    direct_first_ = false;
    body_.clear();
    detach();
    http_proxy_settings proxy(*proxy_cfg_);
    running_ = true;
    http_get_start(loop_, url_, &proxy, this);
}
