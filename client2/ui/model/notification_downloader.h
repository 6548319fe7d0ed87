#pragma once

// One server notification check's download: an HTTPS GET of the check's
// URL into memory, read as key/value text into a `notification_answer` and
// reported once to the owner's `notification_downloader_cb`. It runs on the
// loop of the user interface's worker thread, which alone starts, cancels
// and deletes it.

#include "client2/shared/cfg_table.h"
#include "client2/shared/http_get.h"

#include <cstddef>
#include <cstdint>
#include <string>

class evl;

// The service's answer; a key the answer lacks keeps its default.
struct notification_answer {
    uint32_t msg_id = 0;     // MsgID: 0 no new notification
    uint32_t priority = 0;   // Priority
    bool has_more = false;   // HasMoreNotification: logged only
    std::string url;         // Url: the page to show
    uint32_t width = 400;    // Width of the notification window
    uint32_t height = 300;   // Height

    // The answer's keys bound to the fields above.
    cfg_table keys();
};

class notification_downloader;

class notification_downloader_cb {
public:
    // `answer` is null when the download failed.
    virtual void on_result(notification_downloader* dl, bool success, const notification_answer* answer) = 0;
    virtual ~notification_downloader_cb() = default;
};

class notification_downloader final : public http_get_cb {
public:
    notification_downloader(evl& loop, notification_downloader_cb* cb);
    ~notification_downloader() override;
    notification_downloader(const notification_downloader&) = delete;
    notification_downloader& operator=(const notification_downloader&) = delete;

    // Starts the GET of `url`; `proxy` null goes direct. A download that
    // is still running is not doubled: false, with an assertion logged.
    bool start(const std::string& url, const http_proxy_settings* proxy);
    // Drops a running download without a result ("ntf: clear [running]").
    void clear();

    void on_data(const char* data, uint32_t length) override;
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

    bool is_running = false;
    static constexpr size_t answer_limit = 65536;

private:
    evl& loop_;
    notification_downloader_cb* cb_;
    std::string body_;
};
