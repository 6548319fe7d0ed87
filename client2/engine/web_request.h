#pragma once

// An HTTP GET of a URL into memory; the result goes to the requester's
// `web_request_cb` on the loop thread.

#include "common/msg.h"

#include <string>

class web_request;

class web_request_cb {
public:
    virtual ~web_request_cb() = default;
    virtual void on_web_request(web_request* req, bool ok, const bytes& body) = 0;
};

class web_request {
public:
    explicit web_request(web_request_cb* cb) : cb_(cb) {}
    web_request(const web_request&) = delete;
    web_request& operator=(const web_request&) = delete;
    // False when the request could not be started.
    bool start(const std::string& url);

private:
    web_request_cb* cb_;
};
