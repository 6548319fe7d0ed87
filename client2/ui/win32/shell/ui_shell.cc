#include "client2/ui/win32/shell/ui_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QMetaObject>

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/desktop/shell_args.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "common/log.h"
#include "platform/detached_start.h"

namespace {

std::string log_safe(const std::string& s);

// Tells the user which program an action needed and could not start (the
// desktop's opener, a terminal, a command of their own), on the GUI
// thread's next turn: the browser login opens its page from its worker.
void tell_not_started(const std::string& program, int err)
{
    const std::string name = log_safe(program);
    char out[1024];
    if (err == ENOENT)
        snprintf(out, sizeof out, lng_format_text(IDS_E_HELPER_MISSING).c_str(), name.c_str());
    else
        snprintf(out, sizeof out, lng_format_text(IDS_E_HELPER_FAILED).c_str(), name.c_str(), strerror(err));
    if (!QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text = std::string(out)] { show_message_box(text, MB_ICONHAND); },
        Qt::QueuedConnection);
}

class detached_launcher final : public ui_launcher {
public:
    bool start(const std::vector<std::string>& argv) override
    {
        int err = start_detached(argv);
        if (err) {
            const std::string program = argv.empty() ? "" : argv[0];
            log_printf("ui: cannot start %s: %s\n", log_safe(program).c_str(), strerror(err));
            tell_not_started(program, err);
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
