// close-rounds WINDOW ROUNDS GAP_MS AGAIN_CMD [ICON]: rounds of bringing the window back and closing it with
// WM_DELETE_WINDOW (a ClientMessage WM_PROTOCOLS, what a window manager's close button sends) a random 0..GAP_MS
// after it is viewable. A round brings it back by running AGAIN_CMD (a second start of the program) or, with ICON,
// by a double click on the tray icon (xdotool): every second round (MODE=alt, the default), every round (MODE=tray),
// or in every third round after the manager minimised it (MODE=min). HOVER=1 puts the pointer over the window
// before the close. The window's map state is polled on one connection every millisecond, so a close "0 ms after"
// is one. A close is lost when the window is still viewable 1.5 s later; prints a line per lost close and the count.
// cc -O2 -o close-rounds close-rounds.c -lX11
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static int viewable(Display* d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return 0;
    return a.map_state == IsViewable;
}

static void send_close(Display* d, Window w)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

static int wait_state(Display* d, Window w, int want, int ms)
{
    long end = now_ms() + ms;
    while (now_ms() < end) {
        if (viewable(d, w) == want)
            return 1;
        usleep(1000);
    }
    return viewable(d, w) == want;
}

static void tray_double_click(Display* d, Window icon)
{
    int x, y;
    Window child;
    char cmd[200];
    XTranslateCoordinates(d, icon, DefaultRootWindow(d), 8, 8, &x, &y, &child);
    snprintf(cmd, sizeof cmd, "xdotool mousemove %d %d; sleep 0.05; xdotool click --repeat 2 --delay 80 1", x, y);
    if (system(cmd) != 0)
        fprintf(stderr, "xdotool failed\n");
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: close-rounds WINDOW ROUNDS GAP_MS AGAIN_CMD [ICON]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d)
        return 2;
    Window w = strtoul(argv[1], NULL, 0);
    int rounds = atoi(argv[2]), maxgap = atoi(argv[3]);
    const char* start = argv[4];
    Window icon = argc > 5 ? strtoul(argv[5], NULL, 0) : 0;
    srand(getpid());
    int lost = 0, shown = 0;
    pid_t last_start = 0;
    for (int k = 1; k <= rounds; ++k) {
        // The last round's second start ends before the next begins: on a loaded machine a start that came too
        // late for its round otherwise had more pile up behind it, each a whole program, until the load they
        // made held every close for seconds.
        if (last_start > 0)
            waitpid(last_start, NULL, 0);
        last_start = 0;
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        }
        const char* mode = getenv("MODE") ? getenv("MODE") : "alt";
        int tray = icon && (strcmp(mode, "tray") == 0 || k % 2 == 0);
        const int minimise = icon && strcmp(mode, "min") == 0 && k % 3 == 0;
        if (minimise) {
            tray = 1;
            if ((last_start = fork()) == 0) {
                execl("/bin/sh", "sh", "-c", start, (char*)NULL);
                _exit(127);
            }
            if (!wait_state(d, w, 1, 8000))
                continue;
            usleep((rand() % 300) * 1000);
            char cmd[100];
            snprintf(cmd, sizeof cmd, "xdotool windowminimize %lu", w);
            if (system(cmd) != 0)
                fprintf(stderr, "xdotool failed\n");
            if (!wait_state(d, w, 0, 3000))
                printf("round %d: not minimised\n", k);
            usleep((rand() % 300) * 1000);
        }
        if (tray) {
            tray_double_click(d, icon);
        } else if ((last_start = fork()) == 0) {
            execl("/bin/sh", "sh", "-c", start, (char*)NULL);
            _exit(127);
        }
        if (!wait_state(d, w, 1, 8000)) {
            printf("round %d (%s): not shown within 8 s\n", k, tray ? "tray" : "second");
            fflush(stdout);
            continue;
        }
        ++shown;
        if (getenv("HOVER")) {
            // The pointer onto the window, somewhere over its tree, as a user's hand is near it.
            XWarpPointer(d, None, w, 0, 0, 0, 0, 60 + rand() % 180, 120 + rand() % 300);
            XFlush(d);
        }
        int gap = maxgap ? rand() % (maxgap + 1) : 0;
        if (gap)
            usleep(gap * 1000);
        send_close(d, w);
        if (!wait_state(d, w, 0, 1500)) {
            ++lost;
            printf("round %d (%s): closed %d ms after it was viewable, still on screen 1.5 s later\n", k,
                   minimise ? "minimised, tray" : tray ? "tray" : "second", gap);
            fflush(stdout);
            send_close(d, w);
            wait_state(d, w, 0, 1500);
            if (viewable(d, w)) {
                printf("round %d: a second close failed too\n", k);
                fflush(stdout);
            }
        }
        usleep(200000);
    }
    printf("lost %d of %d closes\n", lost, shown);
    return lost ? 1 : 0;
}
