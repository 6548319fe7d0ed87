#pragma once

// An HTTP GET of a URL into memory; the result goes to the requester's
// `web_request_cb` on the loop thread. The request goes out directly
// first; a failure below HTTP (no route, refused, no name) is tried once
// more through the proxy of the settings, an HTTP error is final.
//
// One request at a time: a new start replaces the URL and the buffer. The
// owner keeps the object alive while a request runs; destroying it ends
// the request without a report. Loop thread only.

#include "client2/shared/http_get.h"
#include "common/msg.h"

#include <string>

struct shared_config;
class web_request;

class web_request_cb {
public:
    virtual ~web_request_cb() = default;
    virtual void on_web_request(web_request* req, bool ok, const bytes& body) = 0;
};

class web_request : public http_get_cb {
public:
    // `proxy_cfg` (Conn.PxyAuto, Conn.PxyAddr ...) is read when the proxy
    // retry starts; null means no retry. The downloads run on `loop`.
    web_request(evl& loop, web_request_cb* cb, const shared_config* proxy_cfg = nullptr)
        : loop_(loop), cb_(cb), proxy_cfg_(proxy_cfg)
    {
    }
    ~web_request() override;
    web_request(const web_request&) = delete;
    web_request& operator=(const web_request&) = delete;

    // Always true: every outcome is reported through the callback.
    bool start(const std::string& url);

    void on_data(const char* data, uint32_t length) override;
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

private:
    evl& loop_;
    web_request_cb* cb_;
    const shared_config* proxy_cfg_;
    std::string url_;
    // Ends the running download, if any, without a report.
    void detach();

    bool running_ = false;
    bool direct_first_ = false;
    bytes body_;
};
