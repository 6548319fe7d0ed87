/*
 * Applies the start arguments from left to right to the configuration and the start options.
 * Unknown arguments are skipped, as is an option whose value is missing at the end.
 */
#include "client2/ui/settings/ui_command_line.h"

#include "client2/ui/settings/win32_config.h"

#include <cstdio>

namespace {

// The whole argument must be one number, at most 600 when taken unsigned,
// so that a negative one is refused.
bool parse_timeout(const std::string& arg, uint32_t& out)
{
    long v = 0;
    int n = 0;
    // %n gives the characters consumed, so "30s" is refused: 2 read, 3 present.
    if (sscanf(arg.c_str(), "%ld%n", &v, &n) != 1 || size_t(n) != arg.size())
        return false;
    if (static_cast<unsigned long>(v) > 600)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

void parse_command_line(const std::vector<std::string>& args, win32_config& cfg, ui_start_options& o)
{
    const size_t n = args.size();
    for (size_t i = 0; i < n; i++) {
        const std::string& a = args[i];
        if (a == "-c" || a == "-config" || a == "--config") {
            // The next argument is taken as the value even if it looks like an option.
            if (i + 1 < n)
                o.settings_folder = args[++i];
        } else if (a == "-no-splash" || a == "--no-splash") {
            cfg.no_splash = true;
        } else if (a == "-m" || a == "--monitor-upgrade") {
            o.monitor_mode = true;
            if (i + 1 < n)
                o.monitor_program = args[++i];
            if (i + 1 < n)
                o.monitor_folder = args[++i];
        } else if (a == "-t" || a == "--ipc-timeout") {
            // A refused number is still consumed and leaves the timeout as it was.
            if (i + 1 < n)
                parse_timeout(args[++i], cfg.pipe_timeout);
        } else if (a == "-a" || a == "--auto-start") {
            cfg.no_splash = true;
            cfg.auto_start = true;
            cfg.quiet = true;
            // The last option wins: "-t 30 -a" ends with 180, "-a -t 30" with 30.
            cfg.pipe_timeout = 180;
        }
    }
}
