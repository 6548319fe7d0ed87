#include "client2/engine/cli/cli_args.h"

#include <cstring>

#include "client2/shared/cfg_secret.h"

bool cli_args_take(int argc, char** argv, std::vector<std::string>& out)
{
    out.clear();
    if (argc < 0 || argc > cli_max_args)
        return false;
    for (int i = 0; i < argc; i++)
        if (strlen(argv[i]) > cli_max_arg_len)
            return false;
    out.assign(argv, argv + argc);
    int pw = cli_password_index(out);
    if (pw >= 0)
        explicit_bzero(argv[pw], strlen(argv[pw]));
    return true;
}

int cli_password_index(const std::vector<std::string>& args)
{
    if (args.empty())
        return -1;
    const std::string& cmd = args[0];
    int index = -1;
    if (cmd == "create" || cmd == "set-pass" || cmd == "join" || cmd == "do-join")
        index = 2;
    else if (cmd == "proxy-pass")
        index = 1;
    return index >= 0 && index < static_cast<int>(args.size()) ? index : -1;
}

void cli_args_wipe(std::vector<std::string>& args)
{
    for (std::string& a : args)
        secret_wipe(a);
    args.clear();
}
