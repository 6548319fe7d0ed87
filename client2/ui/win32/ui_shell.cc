#include "client2/ui/win32/ui_shell.h"

#include <cstring>

#include "client2/ui/shell_args.h"
#include "common/log.h"
#include "platform/detached_start.h"

namespace {

class detached_launcher final : public ui_launcher {
public:
    bool start(const std::vector<std::string>& argv) override
    {
        int err = start_detached(argv);
        if (err) {
            log_printf("ui: cannot start %s: %s\n", argv.empty() ? "" : argv[0].c_str(), strerror(err));
            return false;
        }
        return true;
    }
};

detached_launcher product_launcher;

// A refused target comes from outside (a chat or server link): logged cut
// short and without control characters, so it cannot forge log lines.
std::string log_safe(const std::string& s)
{
    std::string out = s.substr(0, 200);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

ui_launcher* current_launcher = &product_launcher;

} // namespace

void ui_set_launcher(ui_launcher* launcher) { current_launcher = launcher ? launcher : &product_launcher; }

bool ui_create_process(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return false;
    return current_launcher->start(argv);
}

bool ui_shell_open(const std::string& target)
{
    if (!shell_target_allowed(target)) {
        log_printf("ui: shell open refused, not a web or mail address [%s]\n", log_safe(target).c_str());
        return false;
    }
    return ui_create_process(shell_open_argv(target));
}

bool ui_open_local_folder(const std::string& path)
{
    if (!local_folder_allowed(path)) {
        log_printf("ui: open folder refused [%s]\n", log_safe(path).c_str());
        return false;
    }
    return ui_create_process(shell_open_argv(path));
}
