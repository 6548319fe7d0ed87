#pragma once

// A test's stand-in for the self-updater (update/updater_impl.h): it keeps
// the URLs it is given, reports status changes to the engine as the real
// one does, and, when asked to, fetches the version URL over HTTP so that a
// test server on loopback sees the request the engine built. Loop thread.

#include "client2/engine/update/updater.h"
#include "client2/shared/http_get.h"

#include <string>
#include <vector>

class fake_updater : public updater, public http_get_cb {
public:
    fake_updater(evl& loop, updater_cb* cb) : loop_(loop), cb_(cb) {}
    ~fake_updater() override
    {
        if (fetching_)
            http_get_cancel(this);
    }

    const updater_status& status() const override { return st; }

    bool fetch_version(const std::string& url) override
    {
        version_urls.push_back(url);
        set_status(2, 1);
        if (fetch_over_http) {
            fetching_ = true;
            http_get_start(loop_, url, nullptr, this);
        }
        return connection_granted;
    }

    bool fetch_package(const std::string& url) override
    {
        package_urls.push_back(url);
        if (st.state != 1 || st.version.empty())
            return false;
        set_status(3, 1);
        return connection_granted;
    }

    // What the real updater does after the version information came in.
    void version_arrived(const std::string& version, const std::string& package)
    {
        st.version = version;
        st.package = package;
        set_status(1, 1);
    }

    void set_status(uint8_t state, uint8_t result)
    {
        st.state = state;
        st.result = result;
        cb_->on_updater_status(this, st);
    }

    void on_data(const char*, uint32_t) override {}
    void on_done() override { http_ended = true; end_fetch(); }
    void on_error(const char*, int32_t) override { http_ended = true; end_fetch(); }

    updater_status st;
    bool connection_granted = true;
    bool fetch_over_http = false;
    bool http_ended = false;
    std::vector<std::string> version_urls;
    std::vector<std::string> package_urls;

private:
    void end_fetch()
    {
        fetching_ = false;
        http_get_cancel(this);
    }

    evl& loop_;
    updater_cb* cb_;
    bool fetching_ = false;
};
