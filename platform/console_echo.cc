#include "platform/console_echo.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "common/log.h"

namespace {

constexpr int restore_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int signal_count = sizeof restore_signals / sizeof restore_signals[0];

// Process-wide: a signal handler can only reach what the guard saved through
// static storage. Written before the handlers go in, read by them.
int saved_fd = -1;
termios saved_mode;
struct sigaction saved_actions[signal_count];

void restore_and_reraise(int sig)
{
    // tcsetattr, sigaction and raise are async-signal-safe.
    if (saved_fd >= 0)
        tcsetattr(saved_fd, TCSANOW, &saved_mode);
    for (int i = 0; i < signal_count; i++)
        if (restore_signals[i] == sig)
            sigaction(sig, &saved_actions[i], nullptr);
    raise(sig);
}

} // namespace

console_echo_off::console_echo_off(int fd)
{
    if (fd < 0 || !isatty(fd) || !ASSERT(saved_fd < 0))
        return;
    termios mode;
    if (tcgetattr(fd, &mode) != 0)
        return;
    saved_mode = mode;
    saved_fd = fd;
    struct sigaction sa {};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < signal_count; i++)
        sigaction(restore_signals[i], &sa, &saved_actions[i]);
    // The line end that ends the password is not echoed either.
    mode.c_lflag &= ~(ECHO | ECHONL);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        for (int i = 0; i < signal_count; i++)
            sigaction(restore_signals[i], &saved_actions[i], nullptr);
        saved_fd = -1;
        return;
    }
    active_ = true;
}

console_echo_off::~console_echo_off()
{
    if (!active_)
        return;
    tcsetattr(saved_fd, TCSANOW, &saved_mode);
    for (int i = 0; i < signal_count; i++)
        sigaction(restore_signals[i], &saved_actions[i], nullptr);
    saved_fd = -1;
}
