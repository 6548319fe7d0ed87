/*
 * Splits the installer setting into an argument vector without a shell, and puts systemd-run in
 * front of it when the installer is to run as its own unit.
 */
#include "client2/engine/update/updater_install.h"

#include "client2/engine/update/update_check.h"

bool installer_argv(const std::string& setting, const std::string& file, std::vector<std::string>& out)
{
    std::vector<std::string> args;
    size_t at = 0;
    const size_t n = setting.size();
    for (;;) {
        while (at < n && (setting[at] == ' ' || setting[at] == '\t'))
            at++;
        if (at == n)
            break;
        // Quotes may open in the middle of an argument, and just the marks are dropped: "b c"d
        // becomes the one argument b cd, and a bare pair of quotes an empty one.
        std::string arg;
        while (at < n && setting[at] != ' ' && setting[at] != '\t') {
            if (setting[at] != '"') {
                arg += setting[at++];
                continue;
            }
            size_t close = setting.find('"', at + 1);
            if (close == std::string::npos)
                return false;
            arg.append(setting, at + 1, close - at - 1);
            at = close + 1;
        }
        // Replaced after the split, so a path with blanks stays one argument.
        replace_every(arg, "$file", file);
        args.push_back(std::move(arg));
    }
    if (args.empty() || args[0].empty() || args[0][0] != '/')
        return false;
    out = std::move(args);
    return true;
}

std::vector<std::string> installer_start_argv(const std::vector<std::string>& argv, bool as_unit)
{
    if (!as_unit)
        return argv;
    std::vector<std::string> all{"/usr/bin/systemd-run", "--no-block", "--collect", "--quiet",
                                 "--description=Tarnell update", "--"};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}
