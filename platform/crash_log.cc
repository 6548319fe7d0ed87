#include "platform/crash_log.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <string>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include "platform/fatal_hooks.h"
#include "platform/os_version.h"

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int max_frames = 60;
constexpr size_t alt_stack_size = 64 * 1024;
// How long the record waits for the source lines of its stack.
constexpr int lines_wait_ms = 5000;
constexpr size_t lines_stack_size = 4 << 20;

// Process-wide by nature: signal dispositions and the terminate handler
// belong to the process, and the handlers can reach nothing but globals.
// Filled at installation, before any failure can read them.
char g_path[PATH_MAX];
char g_versions[1024];
long g_utc_offset; // seconds east of UTC when the handlers were installed
crash_extra_hook g_hook;
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate;
std::once_flag g_handlers_once;

// 0 until a record is begun; a second failure sees it raised and chains on.
std::atomic<uint32_t> g_counter{0};
// The thread writing the record, and whether it has finished, so that a
// second thread failing meanwhile waits instead of ending the process under
// a half-written record.
std::atomic<long> g_writer{0};
std::atomic<bool> g_done{false};

// The failing instruction of a fault, when the signal's context gives it:
// its frame is looked up as it stands, a return address one byte back (in
// the call that it returns from).
uintptr_t g_fault_pc;
// The source lines of the stack, as the resolving child wrote them: one
// line "<frame>\t<function>+0x<offset>\t<file>:<line>\n" per frame whose
// line is known. Filled at most once per process (the record's counter).
char g_lines[48 * 1024];
// What the resolving child reads: its copy of the frames.
const uintptr_t* g_resolve_frames;
int g_resolve_count;
int g_resolve_fd;

long thread_id() { return syscall(SYS_gettid); }

// A fixed buffer with async-signal-safe formatting.
class text_buf {
public:
    text_buf& add(const char* s)
    {
        while (s && *s && n_ < sizeof b_)
            b_[n_++] = *s++;
        return *this;
    }
    text_buf& dec(uint64_t v, int width = 1)
    {
        char d[24];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k < width)
            d[k++] = '0';
        while (k)
            put(d[--k]);
        return *this;
    }
    // All 16 digits for addresses, only the significant ones for offsets.
    text_buf& hex(uintptr_t v, bool short_form = false)
    {
        add("0x");
        bool started = !short_form;
        for (int shift = sizeof v * 8 - 4; shift >= 0; shift -= 4) {
            int digit = (v >> shift) & 15;
            started = started || digit || shift == 0;
            if (started)
                put("0123456789abcdef"[digit]);
        }
        return *this;
    }
    const char* str()
    {
        b_[n_ < sizeof b_ ? n_ : sizeof b_ - 1] = 0;
        return b_;
    }
    void write_to(int fd) { crash_log_put(fd, str()); }

private:
    void put(char c)
    {
        if (n_ < sizeof b_ - 1)
            b_[n_++] = c;
    }
    char b_[1024];
    size_t n_ = 0;
};

// "%02d/%02d/%04d %02d:%02d:%02d.%03d" of the local time, from the clock and
// the offset taken at installation (localtime is not async-signal-safe).
void add_local_time(text_buf& t)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t secs = int64_t(ts.tv_sec) + g_utc_offset;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    t.dec(month, 2).add("/").dec(day, 2).add("/").dec(year, 4).add(" ");
    t.dec(rem / 3600, 2).add(":").dec(rem / 60 % 60, 2).add(":").dec(rem % 60, 2).add(".");
    t.dec(ts.tv_nsec / 1000000, 3);
}

// A source file as the line table names it, made absolute with the
// compilation's folder when it is relative ("../x/y.cc" of a build folder),
// with "." and ".." steps taken out.
std::string source_path(const char* name, Dwfl_Line* line)
{
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        Dwarf_Die* cu = dwfl_linecu(line);
        Dwarf_Attribute attr;
        const char* dir = cu ? dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attr)) : nullptr;
        // A relative folder (a build that maps its paths) adds nothing.
        if (!dir || dir[0] != '/')
            return path;
        path = std::string(dir) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (auto& part : parts)
        out += "/" + part;
    return out;
}

// In the resolving child: finds each frame's function, source file and line
// in the program's own debug information (or a separate one found by its
// build id) and writes them to the pipe. The child is a copy of the failing
// process and may allocate; should it hang on a lock that the failure left
// taken, the parent stops waiting and the record does without.
void resolve_frames()
{
    // Debug information is read from local files only: a crash never asks
    // a debuginfod server over the network.
    unsetenv("DEBUGINFOD_URLS");
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                             nullptr};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl)
        return;
    if (dwfl_linux_proc_report(dwfl, getpid()) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0) {
        for (int i = 0; i < g_resolve_count; ++i) {
            uintptr_t addr = g_resolve_frames[i];
            Dwarf_Addr at = addr == g_fault_pc || addr == 0 ? addr : addr - 1;
            Dwfl_Module* m = dwfl_addrmodule(dwfl, at);
            if (!m)
                continue;
            GElf_Off off = 0;
            GElf_Sym sym;
            const char* name = dwfl_module_addrinfo(m, at, &off, &sym, nullptr, nullptr, nullptr);
            Dwfl_Line* line = dwfl_module_getsrc(m, at);
            Dwarf_Addr line_addr = 0;
            int lineno = 0;
            const char* file = line ? dwfl_lineinfo(line, &line_addr, &lineno, nullptr, nullptr, nullptr) : nullptr;
            // A line is the frame's only when it lies in the frame's own
            // function: code without line information (start-up objects)
            // would otherwise get the last line of whatever precedes it.
            if (!name || !file || lineno <= 0 || line_addr < at - off || line_addr > at)
                continue;
            int status = -1;
            char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            const char* function = status == 0 && plain ? plain : name;
            dprintf(g_resolve_fd, "%d\t%.512s+0x%llx\t%.512s:%d\n", i, function,
                    static_cast<unsigned long long>(off + (addr - at)), source_path(file, line).c_str(), lineno);
            free(plain);
        }
    }
    dwfl_end(dwfl);
}

[[noreturn]] void resolving_child()
{
    // Its failures are its own: no record, no chaining, the default end.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig : fatal_signals)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(lines_wait_ms / 1000 + 1);
    // The failing thread may be on its small alternate stack, or at the end
    // of its own: the reading gets a fresh one.
    void* stack = mmap(nullptr, lines_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static ucontext_t back, fresh;
    if (stack != MAP_FAILED && getcontext(&fresh) == 0) {
        fresh.uc_stack.ss_sp = stack;
        fresh.uc_stack.ss_size = lines_stack_size;
        fresh.uc_link = &back;
        makecontext(&fresh, resolve_frames, 0);
        swapcontext(&back, &fresh);
    } else {
        resolve_frames();
    }
    _exit(0);
}

// Fills g_lines for the frames: the reading is done by a child process,
// since it allocates and takes locks, which the failing process may not.
// Async-signal-safe on this side (pipe, _Fork, poll, read, kill, waitpid);
// on any failure g_lines stays empty and the stack lines are written
// without source lines.
void resolve_lines(const uintptr_t* frames, int n)
{
    g_lines[0] = 0;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return;
    g_resolve_frames = frames;
    g_resolve_count = n;
    g_resolve_fd = p[1];
    pid_t pid = _Fork();
    if (pid == 0)
        resolving_child();
    close(p[1]);
    size_t len = 0;
    bool ended = false;
    if (pid > 0) {
        uint64_t end = fatal_clock_ms() + lines_wait_ms;
        while (len < sizeof g_lines - 1) {
            uint64_t now = fatal_clock_ms();
            if (now >= end)
                break;
            pollfd pf = {p[0], POLLIN, 0};
            int r = poll(&pf, 1, static_cast<int>(end - now));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            ssize_t k = read(p[0], g_lines + len, sizeof g_lines - 1 - len);
            if (k < 0 && errno == EINTR)
                continue;
            ended = k == 0;
            if (k <= 0)
                break;
            len += static_cast<size_t>(k);
        }
        // A child that has not closed its end yet is stopped; one that has
        // is ending and is only waited for.
        if (!ended)
            kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(p[0]);
    g_lines[len] = 0;
}

// The resolved function and "file:line" of frame i, pointing into g_lines
// (each ends at a tab or a line end); false when the frame has none.
bool frame_line(int i, const char*& function, const char*& file_line)
{
    for (const char* l = g_lines; *l;) {
        const char* end = strchr(l, '\n');
        if (!end)
            return false; // cut short: no complete line follows
        int k = 0;
        const char* c = l;
        while (*c >= '0' && *c <= '9')
            k = k * 10 + (*c++ - '0');
        const char* tab = *c == '\t' ? strchr(c + 1, '\t') : nullptr;
        if (c != l && k == i && tab && tab < end) {
            function = c + 1;
            file_line = tab + 1;
            return true;
        }
        l = end + 1;
    }
    return false;
}

// Copies up to the tab or line end.
void add_field(text_buf& t, const char* s)
{
    char piece[2] = {0, 0};
    for (; *s && *s != '\t' && *s != '\n'; ++s) {
        piece[0] = *s;
        t.add(piece);
    }
}

void write_stack(int fd)
{
    void* frames[max_frames];
    int n = backtrace(frames, max_frames);
    uintptr_t addrs[max_frames];
    for (int i = 0; i < n; ++i)
        addrs[i] = reinterpret_cast<uintptr_t>(frames[i]);
    resolve_lines(addrs, n);
    for (int i = 0; i < n; ++i) {
        auto addr = addrs[i];
        Dl_info info{};
        bool known = dladdr(frames[i], &info) != 0;
        auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
        text_buf t;
        t.add("Base: ").hex(base).add(", Addr: ").hex(addr).add(", (").hex(addr - base).add(")\n");
        const char* function = nullptr;
        const char* file_line = nullptr;
        if (known && info.dli_fname && frame_line(i, function, file_line)) {
            t.add(" -> ").add(info.dli_fname).add(" (");
            add_field(t, function);
            t.add(") (");
            add_field(t, file_line);
            t.add(")\n");
        } else if (known && info.dli_fname) {
            t.add(" -> ").add(info.dli_fname).add(" (").add(info.dli_sname ? info.dli_sname : "?");
            if (info.dli_saddr)
                t.add("+").hex(addr - reinterpret_cast<uintptr_t>(info.dli_saddr), true);
            t.add(")\n");
        }
        t.write_to(fd);
    }
}

bool write_record(const char* error)
{
    uint32_t expected = 0;
    if (!g_counter.compare_exchange_strong(expected, 1)) {
        // Another thread is writing: let it finish (up to a few seconds)
        // before this failure ends the process.
        if (g_writer.load() != thread_id()) {
            for (int i = 0; i < 500 && !g_done.load(); ++i) {
                timespec ts = {0, 10 * 1000000};
                nanosleep(&ts, nullptr);
            }
        }
        return false;
    }
    g_writer = thread_id();
    int fd = g_path[0] ? open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        g_writer = 0;
        g_counter = 0;
        return false;
    }
    text_buf head;
    head.add("[date/time]\n");
    add_local_time(head);
    head.add("\n\n[version]\n").add(g_versions).add("\n[error]\n").add(error).add("\n\n[stack]\n");
    head.write_to(fd);
    write_stack(fd);
    if (g_hook) {
        crash_log_put(fd, "\n");
        g_hook(fd);
    }
    crash_log_put(fd, "\n[/eof]\n\n");
    fsync(fd);
    close(fd);
    g_done = true;
    return true;
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

uintptr_t context_pc(const void* context)
{
    if (!context)
        return 0;
    auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void on_fatal_signal(int sig, siginfo_t* si, void* context)
{
    int saved_errno = errno;
    if (sig != SIGABRT && g_counter.load() == 0)
        g_fault_pc = context_pc(context);
    text_buf err;
    err.add(signal_name(sig));
    if (sig != SIGABRT)
        err.add(" (code ").dec(static_cast<uint32_t>(si->si_code)).add(") at ").hex(reinterpret_cast<uintptr_t>(si->si_addr));
    bool written = write_record(err.str());
    // The abort that ends a recorded terminate comes back here: the record
    // is there, so nothing further down the line gets the failure.
    if (!written && g_done.load() && g_writer.load() == thread_id())
        written = true;

    // After a record the process ends by the signal's default action;
    // without one, whatever handled the signal before us gets it. An ignored
    // fault would only repeat forever, so it gets the default too.
    struct sigaction next = g_previous[sig];
    if (written || (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN)) {
        memset(&next, 0, sizeof next);
        next.sa_handler = SIG_DFL;
    }
    sigaction(sig, &next, nullptr);
    // A fault repeats when this handler returns; a sent signal (abort,
    // kill, raise) is sent again, and stays blocked until the return.
    if (si->si_code <= 0)
        raise(sig);
    errno = saved_errno;
}

[[noreturn]] void on_terminate()
{
    if (!write_record("terminate") && g_previous_terminate)
        g_previous_terminate();
    abort();
}

void install_handlers()
{
    // backtrace loads the unwinder on its first use, which must not happen
    // inside a signal handler.
    void* warm[1];
    backtrace(warm, 1);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : fatal_signals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : fatal_signals)
        sigaction(sig, &sa, &g_previous[sig]);
    g_previous_terminate = std::set_terminate(on_terminate);
}

// The calling thread's alternate signal stack, with a guard page below it.
class alt_stack {
public:
    alt_stack()
    {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = alt_stack_size + page;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        mprotect(p, page, PROT_NONE);
        mem_ = static_cast<char*>(p);
        stack_t ss{};
        ss.ss_sp = mem_ + page;
        ss.ss_size = alt_stack_size;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(mem_, size_);
            mem_ = nullptr;
        }
    }
    ~alt_stack()
    {
        if (!mem_)
            return;
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
        munmap(mem_, size_);
    }
    alt_stack(const alt_stack&) = delete;
    alt_stack& operator=(const alt_stack&) = delete;

private:
    char* mem_ = nullptr;
    size_t size_ = 0;
};

} // namespace

void crash_log_put(int fd, const char* text)
{
    size_t len = strlen(text);
    while (len) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

void crash_log_install(const std::string& folder, const std::string& version, crash_extra_hook hook)
{
    std::string path = folder + "/crash.log";
    if (path.size() < sizeof g_path)
        memcpy(g_path, path.c_str(), path.size() + 1);
    std::string versions = os_version_text() + "\nTarnell " + version + "\n";
    size_t n = std::min(versions.size(), sizeof g_versions - 1);
    memcpy(g_versions, versions.data(), n);
    g_versions[n] = 0;
    time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local))
        g_utc_offset = local.tm_gmtoff;
    g_hook = hook;
    crash_hooks_install_thread();
}

bool crash_log_write(const char* error) { return write_record(error); }

void crash_hooks_install_thread()
{
    std::call_once(g_handlers_once, install_handlers);
    thread_local alt_stack stack;
}

// The runtime calls this for a call through a pure virtual slot (an object
// used while it is being built or torn down).
extern "C" void __cxa_pure_virtual()
{
    if (!write_record("pure virtual call"))
        crash_log_put(2, "pure virtual method called\n");
    std::terminate();
}
