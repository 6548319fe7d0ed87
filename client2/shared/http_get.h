#pragma once

// HTTP and HTTPS downloads on the event loop, directly or through an HTTP
// proxy (configured, or found by proxy discovery). The owner starts a
// download with `http_get_start` and hears the response body in pieces
// (`on_data`), then either `on_done` (the body is complete) or `on_error`
// once. Whatever happened, the owner ends it with `http_get_cancel` when it
// no longer needs it; nothing reaches the owner after that.
//
// Failures: "url" -1 (the URL does not split), -2 (scheme neither http nor
// https), -4 (port not 1..65535); "proxy" -1 (proxy settings without auto
// and without host and port), -2 (discovery found no proxy); "resolve" with
// the resolver's code; "unblock" 0 and "connect" 0 (the socket could not be
// made or connected at once); and any pipe's text and code ("http" with the
// status for a refused request, "tls" for a failed handshake or
// certificate, "proxy::bad_auth" for refused proxy credentials ...).
//
// A download runs on the loop it was started on; its owner starts and
// cancels it on that loop's thread. The list of live downloads is
// process-wide and not locked: every loop that downloads is turned by one
// thread.

#include "common/gauge.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

class evl;
struct shared_config;

class http_get_cb {
public:
    virtual void on_data(const char* data, uint32_t length) = 0;
    virtual void on_done() = 0;
    virtual void on_error(const char* text, int32_t code) = 0;
    virtual ~http_get_cb() = default;
};

// The proxy settings a download is given: Conn.PxyAuto, Conn.PxyAddr,
// Conn.PxyPort, Conn.PxyUser and Conn.PxyPass.
struct http_proxy_settings {
    bool auto_detect = false;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;

    http_proxy_settings() = default;
    explicit http_proxy_settings(const shared_config& cfg);
    http_proxy_settings(const http_proxy_settings&) = default;
    http_proxy_settings& operator=(const http_proxy_settings&) = default;
    ~http_proxy_settings();
};

// Live downloads, counted by the gauge "download".
extern gauge download_gauge;

// `proxy` null: a direct connection. The settings are copied. The lookups,
// the proxy discovery and the connection run on `loop`. With `post` the
// request is a POST of `body` with a Content-Length and a Content-Type of
// `content_type`, also when both are empty; without it a GET, which sends
// neither. A non-empty `cookie` ("name=value") becomes a Cookie header.
void http_get_start(evl& loop, const std::string& url, const http_proxy_settings* proxy, http_get_cb* cb,
    bool post = false, const bytes& body = {}, const std::string& content_type = {},
    const std::string& cookie = {});
void http_get_cancel(http_get_cb* cb);
