/*
 * Checks text before it becomes a program's argument, and builds the argument vectors and
 * addresses. The builders check nothing themselves, so the matching check has to come first.
 */
#include "client2/ui/desktop/shell_args.h"

#include <cctype>

namespace {

bool has_control(std::string_view s)
{
    // Read as signed char, the UTF-8 bytes from 0x80 up could be negative and would count as
    // control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Only s is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool shell_target_allowed(std::string_view target)
{
    if (has_control(target))
        return false;
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (starts_with_nocase(target, scheme) && target.size() > scheme.size())
            return true;
    return false;
}

bool local_folder_allowed(std::string_view path)
{
    return !path.empty() && path[0] == '/' && !has_control(path);
}

std::vector<std::string> shell_open_argv(const std::string& target) { return {"xdg-open", target}; }

bool peer_host_allowed(std::string_view host)
{
    if (host.empty() || host[0] == '-')
        return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != ':' && c != '-')
            return false;
    return true;
}

std::vector<std::string> ping_peer_argv(const std::string& host) { return {"x-terminal-emulator", "-e", "ping", host}; }

std::string browse_peer_url(const std::string& address, bool ipv4)
{
    return ipv4 ? "smb://" + address + "/" : "smb://[" + address + "]/";
}

bool peer_reachable(uint32_t state, uint32_t problem_bits, size_t link_count)
{
    if (state < 4 || (problem_bits & TUN_PROBLEM_blocked))
        return false;
    // The mismatch bit counts only with links: in state 4 with 0x2000000 set, 0 links give true
    // and 1 link gives false.
    return !(link_count > 0 && (problem_bits & TUN_PROBLEM_ip_mismatch));
}
