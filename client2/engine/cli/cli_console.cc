#include "client2/engine/cli/cli_console.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>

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

// The password's longest accepted length; the line end is not counted.
constexpr size_t password_max = 255;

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

bool cli_console::read_password(std::string& password, bool& at_end)
{
    password.clear();
    at_end = false;
    // A fixed buffer, wiped below: a growing string would leave copies of the
    // password behind in freed memory.
    std::array<char, password_max + 1> buf;
    size_t n = 0;
    {
        console_echo_off hidden(fileno(in_));
        for (;;) {
            int c = fgetc(in_);
            if (c == EOF) {
                at_end = true;
                break;
            }
            if (c == '\n')
                break;
            // One byte past the longest password is enough to know the line
            // is too long; the rest of it is read and dropped.
            if (n < buf.size())
                buf[n++] = static_cast<char>(c);
        }
    }
    bool ok = n <= password_max;
    if (ok)
        password.assign(buf.data(), n);
    explicit_bzero(buf.data(), buf.size());
    if (!ok)
        return false;
    printf("\n");
    return true;
}

bool cli_console::read_line(std::string& line, size_t max)
{
    line.clear();
    bool any = false;
    for (;;) {
        int c = fgetc(in_);
        if (c == EOF)
            return any;
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < max)
            line.push_back(static_cast<char>(c));
    }
}
