#include "support/x_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto start_timeout = std::chrono::seconds(20);

// Starts argv (looked up in PATH) with `env` added; `keep_fd` becomes fd 3
// when not -1. The child's output goes to /dev/null and it is killed when
// the test process ends.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (keep_fd >= 0)
        dup2(keep_fd, 3);
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    execvp(args[0], args.data());
    _exit(127);
}

// Whether a client holds the redirection of the root window's children:
// a window manager runs on the display.
bool manager_runs(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool runs = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        runs = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        free(a);
    }
    xcb_disconnect(c);
    return runs;
}

} // namespace

x_display::x_display()
{
    ok_ = start_server() && start_window_manager();
    if (!ok_) {
        stop(wm_);
        stop(server_);
    }
}

x_display::~x_display()
{
    stop(tray_);
    stop(wm_);
    stop(server_);
}

bool x_display::start_server()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    server_ = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"}, {}, fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = clock_type::now() + start_timeout;
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (server_ < 0 || number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report its display";
        return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool x_display::start_window_manager(x_wm which)
{
    if (wm_ > 0)
        return true;
    return which == x_wm::twm ? start_twm() : start_openbox();
}

bool x_display::start_openbox()
{
    // openbox runs the start-up command once it manages the screen; the
    // command's file is the sign to go on.
    std::string ready = dir_.file("wm-ready");
    unlink(ready.c_str()); // from a start before
    wm_ = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready},
                {"DISPLAY=" + name_, "XDG_CONFIG_HOME=" + dir_.file("config"), "XDG_CACHE_HOME=" + dir_.file("cache"),
                 "XDG_DATA_HOME=" + dir_.file("data")},
                -1);
    auto deadline = clock_type::now() + start_timeout;
    struct stat st;
    while (stat(ready.c_str(), &st) != 0) {
        int status;
        if (wm_ < 0 || waitpid(wm_, &status, WNOHANG) == wm_) {
            wm_ = -1;
            error_ = "openbox did not start";
            return false;
        }
        if (clock_type::now() > deadline) {
            error_ = "openbox did not get ready";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool x_display::start_twm()
{
    // Without a file of its own twm waits for a click to place each new
    // window, and its default fonts are not on Xvfb's font path ("fixed"
    // always is).
    const std::string rc = dir_.file("twmrc");
    std::string text = "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n";
    for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
        text += std::string(font) + " \"fixed\"\n";
    temp_dir::write(rc, text);
    wm_ = spawn({"twm", "-f", rc}, {"DISPLAY=" + name_}, -1);
    // Ready once it holds the redirection of the root's children.
    auto deadline = clock_type::now() + start_timeout;
    while (!manager_runs(name_)) {
        int status;
        if (wm_ < 0 || waitpid(wm_, &status, WNOHANG) == wm_) {
            wm_ = -1;
            error_ = "twm did not start";
            return false;
        }
        if (clock_type::now() > deadline) {
            error_ = "twm did not get ready";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void x_display::pause_window_manager(bool pause)
{
    if (wm_ > 0)
        kill(wm_, pause ? SIGSTOP : SIGCONT);
}

bool x_display::start_tray_host()
{
    if (tray_ > 0)
        return true;
    if (!ok_) {
        error_ = "no display";
        return false;
    }
    tray_ = spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96",
                   "--heighttype", "pixel", "--height", "24"},
                  {"DISPLAY=" + name_, "NO_AT_BRIDGE=1"}, -1);
    if (tray_ < 0) {
        error_ = std::string("trayer: ") + strerror(errno);
        return false;
    }
    // Done once its panel shows: trayer owns the tray selection for good by
    // then (before, an X client may see a selection window that it drops).
    pid_t wait = spawn({"xdotool", "search", "--sync", "--onlyvisible", "--class", "trayer"}, {"DISPLAY=" + name_}, -1);
    auto deadline = clock_type::now() + start_timeout;
    int status = -1;
    while (wait > 0 && waitpid(wait, &status, WNOHANG) == 0) {
        if (clock_type::now() > deadline) {
            stop(wait);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (wait < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        stop(tray_);
        error_ = "trayer did not show its panel";
        return false;
    }
    return true;
}

void x_display::stop_tray_host() { stop(tray_); }

void x_display::stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    auto deadline = clock_type::now() + std::chrono::seconds(5);
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock_type::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
}

std::string x_display_unused(int from)
{
    const std::string sockets = temp_dir::read("/proc/net/unix");
    for (int n = from;; ++n) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!temp_dir::exists(path) && sockets.find("@" + path + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
}
