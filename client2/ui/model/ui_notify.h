#pragma once

// The server notification check. About every two days the worker thread
// asks the web service (WS.HomeSite) whether there is a notification for
// this client; one that passes the user's threshold becomes a tray message
// of type 9, which the tray popup and the notification window show.
//
// Timers, schedule, download and result run on the worker's loop (the
// `ui`'s evl_cb). The settings belong to the GUI thread, which may replace
// them (the engine's settings record, Preferences) at any moment: what the
// check changes in them (Notif.LastCheckTime, the interval defaults, the
// next check time, the changed mark) and the tray message travel there
// through the post function (kind IPCM_notification) and are applied by
// ui_notification_deliver, so a save never writes a half-updated value; and
// the request that a check needs (URL, proxy, the user's threshold) is
// built there from the settings and handed back to the worker, which wakes
// on the check's event and starts the download.

#include "client2/shared/http_get.h"
#include "client2/ui/model/tray_msg.h"
#include "events/evl.h"
#include "platform/waitable_event.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class ui;
class ui_config;
class ui_state;
struct notification_answer;

// The kind of the posted notice, beside the engine link's kinds 0 to 3.
enum : int {
    IPCM_notification = 4,
};

// Hands a notice to the GUI thread (the engine link's post function);
// called on the worker thread, must not block.
using notification_post_fn = std::function<void(int kind, intptr_t arg)>;

// What the GUI thread applies: the schedule's settings, and a message.
struct notification_update {
    bool schedule = false;
    bool mark_changed = false;
    uint64_t last_check = 0;
    uint64_t interval = 0;
    uint64_t random = 0;
    uint64_t next_check = 0;
    bool want_request = false; // a check wants its request
    bool has_msg = false;
    tray_msg msg;
};

// What a check needs of the settings, built on the GUI thread.
struct notification_request {
    std::string url;
    bool via_proxy = false;
    http_proxy_settings proxy;
    uint32_t user_priority = 1; // Notif.Priority
};

// The worker's side of the check: its copy of the schedule's settings and
// of the user's threshold, the post function; under the lock, the updates
// that wait for the GUI thread and the request that waits for the worker,
// whose event `wake` the worker's loop watches.
struct notification_state {
    explicit notification_state(evl_cb* owner) : wake_reg(owner) {}

    uint64_t last_check = 0;
    uint64_t interval = 172800;
    uint64_t random = 14400;
    uint64_t next_check = 0;
    uint32_t user_priority = 1;
    notification_post_fn post;
    waitable_event wake;
    evl_obj wake_reg;

    std::mutex lock;
    std::deque<notification_update> pending;
    std::optional<notification_request> request;
};

constexpr uint32_t notif_period_ms = 3600000;
constexpr uint32_t notif_start_delay_ms = 120000;

// Worker thread, after its attempt to open the engine link: takes the
// schedule's settings, schedules, arms the hourly timer and, when the next
// check is due already, the one-shot 120 s timer.
void ui_notification_start(ui& u, notification_post_fn post);
// Next check time = Notif.LastCheckTime + interval + a random part of
// Notif.CheckRandom; an interval below an hour brings back the defaults.
void ui_schedule_notification_check(ui& u);
// Starts a check now: moves the last check time and the schedule on and
// asks the GUI thread for the request.
void ui_check_notification(ui& u);
// The request has come: starts the download.
void ui_on_notification_request(ui& u);
// The `ui`'s timer operation: the hourly timer checks when the next check
// is due, the one-shot timer cancels itself and checks.
void ui_on_timer(ui& u, evl_timer& t);
// The `ui`'s download result: a notification that passes the filters goes
// to the GUI thread as a type 9 tray message.
void ui_on_notification(ui& u, bool success, const notification_answer* answer);
// The ui termination's steps: timers cancelled, download dropped, the
// downloader deleted.
void ui_notification_term(ui& u);

// GUI thread, for each IPCM_notification notice: applies what waits and
// answers a check with its request.
void ui_notification_deliver(ui& u);

// Whether WS.HomeSite is a host name or IPv4 address, or an IPv6 address in
// brackets, with an optional ":port" (1 to 65535): nothing that could
// change the path or query of a URL built on it.
bool ui_web_host_ok(const std::string& host);

// The request URL; false (logged) when WS.HomeSite is not a host name or
// address with an optional port. Query values are percent-encoded.
bool ui_notification_url(const ui_config& cfg, const ui_state& sta, std::string& url);
