#pragma once

// The server notification check. About every two days the worker thread
// asks the web service (WS.HomeSite) whether there is a notification for
// this client; one that passes the user's threshold becomes a tray message
// of type 9, which the tray popup and the notification window show.
//
// Timers, schedule, download and result run on the worker's loop (the
// `ui`'s evl_cb). The settings belong to the GUI thread: what the check
// changes in them (Notif.LastCheckTime, the interval defaults, the next
// check time, the changed mark) and the tray message travel there through
// the post function (kind IPCM_notification) and are applied by
// ui_notification_deliver, so a save never writes a half-updated value.

#include "client2/ui/tray_msg.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class ui;
class evl_timer;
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
    bool has_msg = false;
    tray_msg msg;
};

// The worker's side of the check: its copy of the schedule's settings,
// the post function, and the updates that wait for the GUI thread.
struct notification_state {
    uint64_t last_check = 0;
    uint64_t interval = 172800;
    uint64_t random = 14400;
    uint64_t next_check = 0;
    notification_post_fn post;

    std::mutex lock;
    std::deque<notification_update> pending;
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
// Starts a check now.
void ui_check_notification(ui& u);
// The `ui`'s timer operation: the hourly timer checks when the next check
// is due, the one-shot timer cancels itself and checks.
void ui_on_timer(ui& u, evl_timer& t);
// The `ui`'s download result: a notification that passes the filters goes
// to the GUI thread as a type 9 tray message.
void ui_on_notification(ui& u, bool success, const notification_answer* answer);
// The ui termination's steps: timers cancelled, download dropped, the
// downloader deleted.
void ui_notification_term(ui& u);

// GUI thread, for each IPCM_notification notice: applies what waits.
void ui_notification_deliver(ui& u);

// The request URL; false (logged) when WS.HomeSite is not a host name or
// address with an optional port. Query values are percent-encoded.
bool ui_notification_url(const ui_config& cfg, const ui_state& sta, std::string& url);
