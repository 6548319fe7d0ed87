/*
 * Runs a dbus-daemon on a socket in a temporary folder, points DBUS_SYSTEM_BUS_ADDRESS at it, and
 * serves fake services there, each from its own thread. The private_bus has to come first, since a
 * bus_service finds the daemon through that variable. run() leaves a function in job_, wakes
 * serve() through the eventfd and waits for job_done_. One mutex and one condition variable,
 * shared by every bus_service, guard that exchange.
 */
#include "support/private_bus.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex g_mu;
std::condition_variable g_cv;

} // namespace

private_bus::private_bus()
{
    std::string conf = dir_.file("bus.conf");
    temp_dir::write(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <listen>unix:path=" + dir_.file("bus") + "</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow user=\"*\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "    <allow send_destination=\"*\"/>\n"
                          "    <allow receive_sender=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n");
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The daemon's descriptor 3 becomes the pipe's write end, matching --print-address=3 below.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    // Quiet: it complains of limits it may not raise in a test.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string conf_arg = "--config-file=" + conf;
    const char* argv[] = {"dbus-daemon", conf_arg.c_str(), "--nofork", "--nopidfile", "--print-address=3", nullptr};
    int rc = posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With this copy left open, the read loop below would never see end of file if the daemon
    // exited without printing an address.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (line.empty())
        return;
    address_ = line;
    if (const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        had_old_ = true;
        old_address_ = old;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

private_bus::~private_bus()
{
    if (had_old_)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", old_address_.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Waiting here reaps the child and ensures it has exited before dir_, destroyed after this
        // body, goes away.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bus_service::bus_service(const char* name)
{
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    if (sd_bus_request_name(bus_, name, 0) < 0) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return;
    }
    // Non-blocking because serve() reads it after each poll, even when only the bus had something
    // or the time ran out.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bus_service::~bus_service()
{
    if (thread_.joinable()) {
        {
            // The flag is set before the wake-up, so the thread sees it on its next pass rather
            // than after a poll timeout.
            std::lock_guard<std::mutex> lock(g_mu);
            stop_ = true;
        }
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0)
        close(wake_);
    if (bus_)
        sd_bus_flush_close_unref(bus_);
}

void bus_service::start()
{
    thread_ = std::thread([this] { serve(); });
}

void bus_service::run(const std::function<void(sd_bus*)>& fn)
{
    // Without a service thread nothing else uses the connection, so the caller can run fn itself.
    if (!thread_.joinable()) {
        fn(bus_);
        return;
    }
    std::unique_lock<std::mutex> lock(g_mu);
    job_ = fn;
    job_done_ = false;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    // The wait releases g_mu, which lets serve() pick up the job; until then it cannot take it.
    g_cv.wait(lock, [this] { return job_done_; });
}

void bus_service::serve()
{
    for (;;) {
        // Messages sd-bus has already read into its queue would not make the descriptor readable,
        // so they are drained before polling.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        {
            std::unique_lock<std::mutex> lock(g_mu);
            if (stop_)
                return;
            if (job_) {
                auto job = std::move(job_);
                job_ = nullptr;
                // The job runs unlocked, so other services sharing g_mu are not held up by it.
                lock.unlock();
                job(bus_);
                sd_bus_flush(bus_);
                lock.lock();
                job_done_ = true;
                // Waiters of several services may share g_cv; waking just one could pick a waiter
                // whose own job is not done.
                g_cv.notify_all();
                continue;
            }
        }
        pollfd p[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
        if (poll(p, 2, 1000) < 0 && errno != EINTR)
            return;
        // Resets the eventfd's counter, which would otherwise make every later poll return at
        // once.
        uint64_t v;
        (void)!read(wake_, &v, sizeof v);
    }
}
