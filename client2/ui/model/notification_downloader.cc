/*
 * Collects the answer of one GET in memory, parses it when the transfer ends and hands the result
 * to the owner. A run goes from start through the on_data calls to on_done or on_error. Both reset
 * is_running before they call on_result, so the owner can start the next download from inside it.
 */
#include "client2/ui/model/notification_downloader.h"

#include "client2/shared/cfg_text.h"
#include "common/log.h"

cfg_table notification_answer::keys()
{
    cfg_table t;
    t["MsgID"] = cfg_bind_u32(msg_id);
    t["Priority"] = cfg_bind_u32(priority);
    t["HasMoreNotification"] = cfg_bind_bool(has_more);
    t["Url"] = cfg_bind_string(url);
    t["Width"] = cfg_bind_u32(width);
    t["Height"] = cfg_bind_u32(height);
    return t;
}

notification_downloader::notification_downloader(evl& loop, notification_downloader_cb* cb) : loop_(loop), cb_(cb) {}

notification_downloader::~notification_downloader() { http_get_cancel(this); }

bool notification_downloader::start(const std::string& url, const http_proxy_settings* proxy)
{
    if (!ASSERT(!is_running))
        return false;
    is_running = true;
    body_.clear();
    log_printf("ntf: checking notifications [%s]\n", url.c_str());
    http_get_start(loop_, url, proxy, this);
    return true;
}

void notification_downloader::clear()
{
    log_printf("ntf: clear [%d]\n", is_running ? 1 : 0);
    http_get_cancel(this);
    is_running = false;
}

void notification_downloader::on_data(const char* data, uint32_t length)
{
    log_printf("web: http get %d bytes\n", int(length));
    // The answer is a handful of short keys; anything longer is not one, and
    // must not grow the interface's memory at the server's pace.
    if (length > answer_limit - body_.size()) {
        log_printf("ntf: answer longer than %zu bytes\n", answer_limit);
        on_error("answer too long", 0);
        return;
    }
    // Reached only when the piece fits, so the body never exceeds the limit and the subtraction
    // above cannot wrap: with 65000 bytes held, 536 more are taken and 537 end the download.
    body_.append(data, length);
}

void notification_downloader::on_done()
{
    log_printf("ntf: http_get done\n");
    http_get_cancel(this);
    notification_answer answer;
    // Parsing writes through this table into the answer's fields, so the answer must outlive it.
    cfg_table keys = answer.keys();
    bool success = cfg_parse_text(body_, keys);
    body_.clear();
    if (answer.msg_id == 0)
        answer.url.clear();
    log_printf("ntf: got answer, id: %d, prio: %d, hasmore: %d, w: %d, h: %d, url: [%s]\n", int(answer.msg_id),
               int(answer.priority), answer.has_more ? 1 : 0, int(answer.width), int(answer.height),
               answer.url.c_str());
    clear();
    // A text that fails to parse still arrives with an answer, but with success false. The answer
    // is a local, valid only during the call.
    cb_->on_result(this, success, &answer);
}

void notification_downloader::on_error(const char* text, int32_t code)
{
    log_printf("ntf: http_get error, func: [%s], err: %d\n", text, int(code));
    http_get_cancel(this);
    body_.clear();
    // An error outside a run is logged but not reported.
    if (is_running) {
        is_running = false;
        cb_->on_result(this, false, nullptr);
    }
}
