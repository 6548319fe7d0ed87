#include "client2/engine/cli/cli_console.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "client2/shared/password_limits.h"
#include "platform/console_echo.h"
#include "platform/file_version.h"

namespace {

constexpr const char* usage_lines[] = {
    "  usage: tarnell-2 --cli [command]",
    "",
    "  command    specifies an action. Can be one of the following -",
    "",
    "             #  set-nick <nickname>",
    "                login",
    "                logon",
    "                logout",
    "                logoff",
    "             #  list",
    "                peer <client id>",
    "                network <network id>",
    "             #  create <network name> [<password>]",
    "                set-pass <network id> [<password>]",
    "                set-access <network id> [lock|unlock] [manual|auto]",
    "                delete <network id>",
    "                evict <network id> <client id>",
    "             #  approve <network id> <client id>",
    "                reject <network id> <client id>",
    "             #  join <network name> [<password>]",
    "                do-join <network name> [<password>]",
    "                leave <network id>",
    "             #  go-online <network id>",
    "                go-offline <network id>",
    "             #  attach <web account>",
    "                attach-net <web account>",
    "                cancel",
    "             #  gw-config <network id>",
    "                    [dhcp|static [net <start ip> <end ip> <netmask> <default gateway>]",
    "                                 [domain <dns domain>]",
    "                                 [dns <dns ip 1> [<dns ip 2>]]]",
    "                    [del <remote subnet CIDR> ...]",
    "                    [add <remote subnet CIDR> ...]",
    "             #  set-ip-mode ipv4 | ipv6 | both",
    "             #  check-update",
    "                vpn-alias <client id> <vpn-alias address>|0",
    "                proxy-pass [<proxy password>]",
    "                remove-proxy-pass",
    "",
    "  A network id and a client id are three numbers such as 900-000-001 (list",
    "  shows them in brackets); a network name is the name given to create.",
    "",
    "  list marks a network with * when you are online in it, a request to join",
    "  it with ?, and each member with",
    "                *  online and connected (direct, via relay or via server)",
    "                x  online, not connected",
    "                !  a problem with its address, named at the end of its line",
    "                   (blank) offline",
    "",
    "  If no command is specified, tarnell-2 --cli displays its status including version,",
    "  pid, client id, online status, nickname and the web account",
    "",
};

// The password's longest accepted length, a network password's (the longest
// kind); the line end is not counted.
constexpr size_t password_max = net_password_max;

} // namespace

void cli_console::vprint(const char* format, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, ap);
    text.pop_back();
    fwrite(text.data(), 1, text.size(), out_);
    fflush(out_);
    line_open_ = text.back() != '\n';
}

void cli_console::printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vprint(format, ap);
    va_end(ap);
}

void cli_console::print_banner()
{
    uint32_t v[4];
    file_version_read(v);
    fprintf(err_, "Tarnell, a peer-to-peer virtual network client, ver %u.%u.%u.%u\n\n", v[0], v[1], v[2], v[3]);
    fflush(err_);
}

void cli_console::usage()
{
    print_banner();
    for (const char* line : usage_lines)
        fprintf(err_, "%s\n", line);
    fflush(err_);
}

void cli_console::usage_error(const std::string& text, bool with_usage)
{
    fputs(text.c_str(), err_);
    fflush(err_);
    if (with_usage)
        usage();
}

void cli_console::fatal(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vprint(format, ap);
    va_end(ap);
}

void cli_console::reason(const std::string& text)
{
    fprintf(err_, "%s\n", text.c_str());
    fflush(err_);
}

bool cli_console::read_byte(char& c)
{
    const int fd = fileno(in_);
    if (fd < 0) {
        // A stream without a descriptor (a memory stream of a test) holds
        // all of its text already: there is no other copy to spare.
        const int got = fgetc(in_);
        if (got == EOF)
            return false;
        c = static_cast<char>(got);
        return true;
    }
    // One byte at a time from the descriptor, past the C library's buffer:
    // a buffered read would take in the whole line (and more of a pipe) and
    // keep it in stdin's buffer for the rest of the run, and nothing after
    // the line end is taken from whatever reads the input next.
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool cli_console::read_password(std::string& password, bool& at_end)
{
    password.clear();
    at_end = false;
    // A fixed buffer, wiped below: a growing string would leave copies of the
    // password behind in freed memory. Each byte is read straight into it.
    std::array<char, password_max + 1> buf;
    char dropped = 0;
    size_t n = 0;
    {
        console_echo_off hidden(fileno(in_));
        for (;;) {
            // One byte past the longest password is enough to know the line
            // is too long; the rest of it is read and dropped.
            char& c = n < buf.size() ? buf[n] : dropped;
            if (!read_byte(c)) {
                at_end = true;
                break;
            }
            if (c == '\n')
                break;
            if (n < buf.size())
                n++;
        }
    }
    bool ok = n <= password_max;
    if (ok)
        password.assign(buf.data(), n);
    explicit_bzero(buf.data(), buf.size());
    explicit_bzero(&dropped, sizeof dropped);
    if (!ok)
        return false;
    printf("\n");
    return true;
}

bool cli_console::read_line(std::string& line, size_t max)
{
    line.clear();
    bool any = false;
    char c;
    while (read_byte(c)) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < max)
            line.push_back(c);
    }
    return any;
}
