/*
 * Turns a pipe name into a greeted connection in one pass: resolve the socket path, connect with
 * retries, check the uid of the serving process, exchange the greeting, and only then wrap the
 * descriptor in pipes. One time budget, counted from entry, spans the retries and the greeting.
 * Until the pipes are built the raw descriptor belongs to the connect function, so each failure
 * after a successful connect closes it before returning.
 */
#include "client2/shared/ipc_connect.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "client2/shared/ipc_limits.h"
#include "common/log.h"
#include "events/evl.h"
#include "platform/local_client.h"
#include "platform/local_socket.h"
#include "platform/pipe_path.h"
#include "platform/socket.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obj_pipe.h"

namespace {

// The engine is not there (yet), or is too busy to take the connection now:
// no socket file (no engine), a socket file that nobody listens on (an engine
// that died, or one that has not started listening), a full accept backlog.
bool worth_retrying(int err) { return err == ENOENT || err == ECONNREFUSED || err == EAGAIN; }

// These codes are not among the retried ones, so they end the connect loop at the first attempt
// that meets them and come back as denied instead of failed.
bool refused_by_system(int err) { return err == EACCES || err == EPERM; }

// How often a wait looks whether its caller stopped it.
constexpr uint32_t stop_check_ms = 50;

bool is_stopped(const ipc_clock& clock) { return clock.stopped && clock.stopped(); }

// Root's engine (the service) or one of our own user (in the foreground).
bool trusted_server(int fd, uint32_t& uid)
{
    local_peer peer;
    if (local_peer_cred(fd, peer) != 0)
        return false;
    uid = peer.uid;
    return peer.uid == 0 || peer.uid == static_cast<uint32_t>(getuid());
}

} // namespace

ipc_clock ipc_real_clock(std::function<bool()> stopped)
{
    return {
        [] {
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        },
        [stopped](uint32_t ms) {
            // Sleeps in slices and asks before each one: 120 ms becomes 50, 50 and 20, and a stop
            // is noticed within about one slice.
            for (uint32_t slept = 0; slept < ms && !(stopped && stopped()); slept += stop_check_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(stop_check_ms, ms - slept)));
        },
        stopped,
    };
}

int ipc_pipe_connect(const std::string& pipe_name, uint32_t io_buff_mib, uint32_t budget_ms, const ipc_clock& clock,
                     io_pipe*& out, evl& loop)
{
    out = nullptr;
    const int64_t start = clock.now_ms();
    const std::string path = pipe_socket_path(pipe_name);
    int fd = -1;
    // A name that yields no path skips the loop and is reported as EINVAL through the common
    // failure branch.
    int err = path.empty() ? EINVAL : 0;
    bool waiting = false;
    while (!err) {
        err = local_connect(path, fd);
        if (!err) {
            log_printf("ipc: init(), connect(%s) ok\n", path.c_str());
            break;
        }
        // The budget is checked before the sleep, not after it: with 2500 ms, attempts fall at
        // about 0, 1000, 2000 and 3000 ms, and the last one ends the loop if it fails.
        if (!worth_retrying(err) || clock.now_ms() - start >= budget_ms)
            break;
        if (!waiting) {
            log_printf("ipc: init(), waiting for the engine up to %u s\n", budget_ms / 1000);
            waiting = true;
            if (clock.waiting)
                clock.waiting();
        }
        clock.sleep_ms(ipc_connect_retry_ms);
        if (is_stopped(clock)) {
            log_printf("ipc: init(), stopped while waiting for the engine\n");
            return IPC_CONNECT_stopped;
        }
        // Clearing the error is what lets the loop condition run another attempt.
        err = 0;
    }
    if (err) {
        // The socket that was tried, or the setting when it names none.
        log_printf("ipc: init(), connect(%s) failed, error: %d\n", path.empty() ? pipe_name.c_str() : path.c_str(),
                   err);
        return refused_by_system(err) ? IPC_CONNECT_denied : IPC_CONNECT_failed;
    }

    uint32_t uid = 0;
    if (!trusted_server(fd, uid)) {
        log_printf("ipc: init(), %s is served by uid %u, neither root nor this user\n", path.c_str(), uid);
        sk_close(fd);
        return IPC_CONNECT_failed;
    }

    // A connect that succeeded after the budget ran out, as at 3000 of 2500 ms, gives a negative
    // rest; it becomes 0 because the greeting takes an unsigned time.
    int64_t left = start + budget_ms - clock.now_ms();
    if (left < 0)
        left = 0;
    uint8_t answer = 0xff;
    err = local_client_greet(fd, 0, static_cast<uint32_t>(left), answer, clock.stopped);
    if (err == ECANCELED) {
        log_printf("ipc: init(), stopped while waiting for the engine's answer\n");
        sk_close(fd);
        return IPC_CONNECT_stopped;
    }
    if (err == ETIMEDOUT) {
        log_printf("ipc: init(), ReadFile timeout %d sec\n", static_cast<int>(left / 1000));
        sk_close(fd);
        return IPC_CONNECT_failed;
    }
    if (err) {
        log_printf("ipc: init(), ReadFile error %d\n", err);
        sk_close(fd);
        return IPC_CONNECT_failed;
    }
    if (answer != 0) {
        log_printf("ipc: init(), RpcHelo -> denied\n");
        sk_close(fd);
        return IPC_CONNECT_denied;
    }
    log_printf("ipc: init() -> ok\n");
    const uint32_t limit = ipc_frame_limit(io_buff_mib);
    out = dgm_pipe_create(buf_pipe_create(obj_pipe_create(fd, loop), limit), limit, false);
    return IPC_CONNECT_ok;
}
