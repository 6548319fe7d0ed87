/*
 * Decides when the server notification check runs, builds its request and turns an acceptable
 * answer into a tray message, with the work split between the worker's loop and the GUI thread. A
 * due timer moves the schedule on and queues an update; the GUI thread copies the schedule into
 * the settings, builds the URL and proxy and sets the wake event; the worker then starts the
 * download and filters its result. The two sides share `pending` and `request`, which are touched
 * only under `notif.lock`. ui_notification_start has to come first, because it sets the post
 * function, the wake event and the schedule.
 */
#include "client2/ui/model/ui_notify.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/text/ui_util.h"
#include "common/log.h"
#include "crypto/random.h"
#include "stack/url_split.h"

#include <cctype>

namespace {

constexpr uint64_t default_interval = 172800;
constexpr uint64_t default_random = 14400;
constexpr uint64_t shortest_interval = 3600;

// Letters, digits and "-._~" stay; every other byte becomes "%XX".
std::string query_value(const std::string& v)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps `c >> 4` within 0 to 15 for bytes from 0x80 up. '&' (0x26) becomes
    // "%26", so a value cannot begin a new query parameter.
    for (unsigned char c : v) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The cast is needed because isalnum is undefined for the negative values that a plain char may
// hold.
bool host_label_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// A host name or IPv4 address, or an IPv6 address in brackets, with an
// optional ":port" (1 to 65535); nothing that could change the URL's path
// or query.
bool web_host_ok(const std::string& h)
{
    // Both branches leave `end` just past the host, so one port check serves them. An empty "[]"
    // has its ']' at index 1 and fails; an empty string leaves `end` at 0 and fails too.
    size_t end = 0;
    if (!h.empty() && h[0] == '[') {
        end = h.find(']');
        if (end == std::string::npos || end == 1)
            return false;
        for (size_t i = 1; i < end; ++i) {
            if (!isxdigit(static_cast<unsigned char>(h[i])) && h[i] != ':' && h[i] != '.')
                return false;
        }
        ++end;
    } else {
        while (end < h.size() && host_label_char(h[end]))
            ++end;
        if (end == 0 || h[0] == '.' || h[0] == '-')
            return false;
    }
    if (end == h.size())
        return true;
    // What is left must be ':' and one to five characters. For "[::1]:8080" `end` is 5 and the
    // size 10, which leaves 10 - 5 - 1 = 4. The limit also keeps `port` at 99999 or less, so it
    // cannot overflow before the range check.
    if (h[end] != ':' || end + 1 == h.size() || h.size() - end - 1 > 5)
        return false;
    uint32_t port = 0;
    for (size_t i = end + 1; i < h.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(h[i])))
            return false;
        port = port * 10 + uint32_t(h[i] - '0');
    }
    return port >= 1 && port <= 65535;
}

// Queues an update for the GUI thread and wakes it when the queue was empty.
void hand_over(ui& u, notification_update&& upd)
{
    notification_state& n = u.notif;
    bool first;
    {
        std::lock_guard<std::mutex> g(n.lock);
        // Only a push onto an empty queue posts a notice, since ui_notification_deliver takes the
        // whole queue at once. The post comes after the lock is released, so the woken GUI thread
        // need not wait for it.
        first = n.pending.empty();
        n.pending.push_back(std::move(upd));
    }
    if (first && n.post)
        n.post(IPCM_notification, 0);
}

// Sends a copy of the worker's schedule, so the GUI thread never reads the worker's own fields.
void hand_over_schedule(ui& u, bool mark_changed, bool want_request = false)
{
    notification_update upd;
    upd.schedule = true;
    upd.mark_changed = mark_changed;
    upd.want_request = want_request;
    upd.last_check = u.notif.last_check;
    upd.interval = u.notif.interval;
    upd.random = u.notif.random;
    upd.next_check = u.notif.next_check;
    hand_over(u, std::move(upd));
}

// The schedule itself; true when it brought back the default interval.
bool schedule(notification_state& n)
{
    uint32_t r = 0;
    random_bytes(&r, sizeof r);
    // `share` lies between 0 and 1, both included. With the defaults and a share of 0.5 the delay
    // is 172800 + 7200 = 180000 seconds, which is 50 hours.
    double share = r / 4294967295.0;
    uint64_t delay = n.interval + uint64_t(share * double(n.random));
    bool reset = false;
    // The sum is tested, not the interval alone. The defaults are stored in `n` as well, so the
    // next update carries them to the settings.
    if (!ASSERT(delay >= shortest_interval)) {
        n.interval = default_interval;
        n.random = default_random;
        delay = default_interval + uint64_t(share * double(default_random));
        reset = true;
    }
    n.next_check = n.last_check + delay;
    return reset;
}

// The GUI thread's answer to a check: its request from the settings, or
// nothing when the web host is unusable.
void answer_check(ui& u)
{
    notification_request r;
    // Without a URL nothing is stored and the worker is not woken. The last check time has already
    // moved on, so the next attempt waits for the schedule.
    if (!ui_notification_url(u.cfg, u.sta, r.url))
        return;
    // The settings' proxy when one is set or is to be found, else direct.
    r.proxy = http_proxy_settings(u.cfg);
    r.via_proxy = r.proxy.auto_detect || !r.proxy.host.empty();
    r.user_priority = u.cfg.notif_priority;
    notification_state& n = u.notif;
    {
        // The request is stored before the wake is set, so the woken worker finds it; one that was
        // not yet taken is replaced.
        std::lock_guard<std::mutex> g(n.lock);
        n.request = std::move(r);
    }
    if (n.wake.valid())
        n.wake.set();
}

} // namespace

bool ui_web_host_ok(const std::string& host) { return web_host_ok(host); }

bool ui_notification_url(const ui_config& cfg, const ui_state& sta, std::string& url)
{
    // The host goes into the URL as it stands, unlike the encoded query values, so it must pass
    // first. On failure `url` is left untouched.
    if (!web_host_ok(cfg.home_site)) {
        log_printf("ntf: web host [%s] is not a host name, no check\n", cfg.home_site.c_str());
        return false;
    }
    std::string version = ui_str_format("%u.%u.%u.%u", cfg.own_version[0], cfg.own_version[1],
                                        cfg.own_version[2], cfg.own_version[3]);
    std::string platform = query_value(cfg.platform);
    url = ui_str_format("https://%s/tarnell_notification.ashx?msgid=%u&pri=%u&ver=%s&pl=%s&os=%s&lang=%s&proto=%u"
                        "&clientid=%s&attached=%s&uimode=%u",
                        cfg.home_site.c_str(), cfg.notif_last_msg_id, cfg.notif_priority,
                        query_value(version).c_str(), platform.c_str(), platform.c_str(),
                        query_value(cfg.language).c_str(), 38u, query_value(cfg.username).c_str(),
                        (sta.bits2 & 0x80) ? "yes" : "no", sta.bits2 & 3);
    return true;
}

void ui_notification_start(ui& u, notification_post_fn post)
{
    notification_state& n = u.notif;
    n.post = std::move(post);
    // A repeated start finds the event valid and does not create or watch it again.
    if (!n.wake.valid() && ASSERT(n.wake.create(false) == 0)) {
        n.wake_reg.handle = n.wake.fd();
        evl_obj_watch(n.wake_reg);
    }
    n.last_check = u.cfg.notif_last_check;
    n.interval = u.cfg.notif_interval;
    n.random = u.cfg.notif_random;
    ui_schedule_notification_check(u);
    evl_timer_set(u.notif_timer);
    // A last check time of 0 gives, with the default settings, a next check time of at most
    // 187200, long past, so the check comes from the one-shot timer.
    if (uint64_t(u.loop().now_sec()) > n.next_check)
        evl_timer_set(u.notif_start_timer);
}

void ui_schedule_notification_check(ui& u)
{
    // An ordinary start leaves the settings unmarked; only restored defaults mark them as changed.
    bool reset = schedule(u.notif);
    hand_over_schedule(u, reset);
}

void ui_check_notification(ui& u)
{
    if (!ASSERT(u.notif_dl != nullptr))
        return;
    log_printf("check for notification\n");
    notification_state& n = u.notif;
    // The time moves before the download begins, so a failed download is not repeated by the next
    // hourly timer but waits for the new schedule.
    n.last_check = uint64_t(u.loop().now_sec());
    schedule(n);
    hand_over_schedule(u, true, true);
}

void ui_on_notification_request(ui& u)
{
    notification_state& n = u.notif;
    // The reset comes before the request is taken: a request stored in between sets the event
    // again, whereas a later reset could wipe out its wake.
    n.wake.reset();
    std::optional<notification_request> r;
    {
        std::lock_guard<std::mutex> g(n.lock);
        r.swap(n.request);
    }
    if (!r || !u.notif_dl)
        return;
    n.user_priority = r->user_priority;
    u.notif_dl->start(r->url, r->via_proxy ? &r->proxy : nullptr);
}

void ui_on_timer(ui& u, evl_timer& t)
{
    if (&t == &u.notif_timer) {
        if (uint64_t(u.loop().now_sec()) > u.notif.next_check)
            ui_check_notification(u);
    } else if (&t == &u.notif_start_timer) {
        evl_timer_cancel(t);
        ui_check_notification(u);
    }
}

void ui_on_notification(ui& u, bool success, const notification_answer* answer)
{
    if (!success || !answer) {
        log_printf("ntf: download error\n");
        return;
    }
    if (answer->msg_id == 0) {
        log_printf("ntf: no new notification\n");
        return;
    }
    // A larger number than the threshold is dropped: with a threshold of 1, priority 1 passes and
    // 2 does not.
    if (answer->priority > u.notif.user_priority) {
        log_printf("ntf: user priority is lower than notification\n");
        return;
    }
    if (!url_has_scheme(answer->url, "https")) {
        log_printf("ntf: notification url is not https, dropped\n");
        return;
    }
    notification_update upd;
    upd.has_msg = true;
    upd.msg.type = TM_server_notice;
    upd.msg.text3 = answer->url;
    upd.msg.num1 = answer->width;
    upd.msg.num2 = answer->height;
    upd.msg.msg_id = answer->msg_id;
    upd.msg.ntf_priority = answer->priority;
    hand_over(u, std::move(upd));
}

void ui_notification_term(ui& u)
{
    evl_timer_cancel(u.notif_timer);
    evl_timer_cancel(u.notif_start_timer);
    if (u.notif.wake_reg.registered())
        evl_obj_unwatch(u.notif.wake_reg);
    // With the downloader gone, a request that still arrives finds `notif_dl` null and starts
    // nothing.
    if (u.notif_dl) {
        u.notif_dl->clear();
        u.notif_dl.reset();
    }
}

void ui_notification_deliver(ui& u)
{
    std::deque<notification_update> todo;
    {
        // The queue is swapped out so that the lock is free while the updates are applied:
        // answer_check locks the same mutex, which is not recursive.
        std::lock_guard<std::mutex> g(u.notif.lock);
        todo.swap(u.notif.pending);
    }
    for (notification_update& upd : todo) {
        if (upd.schedule) {
            u.cfg.notif_last_check = upd.last_check;
            u.cfg.notif_interval = upd.interval;
            u.cfg.notif_random = upd.random;
            u.cfg.next_check_time = upd.next_check;
            if (upd.mark_changed)
                u.cfg.changed = true;
        }
        if (upd.want_request)
            answer_check(u);
        if (upd.has_msg)
            u.tray.push(upd.msg);
    }
}

// The `ui`'s loop and download callbacks.
void ui::on_timer(evl_timer& t) { ui_on_timer(*this, t); }

void ui::on_signal(evl_obj& reg)
{
    if (&reg == &notif.wake_reg)
        ui_on_notification_request(*this);
}

void ui::on_result(notification_downloader*, bool success, const notification_answer* answer)
{
    ui_on_notification(*this, success, answer);
}
