/*
 * Decides from the arguments alone whether the command line has a form the program takes, and
 * words the refusal if not. An installer option in first place is judged by its argument count
 * only. Otherwise a leading -c with its folder is stepped over, and one of four switches must
 * follow.
 */
#include "client2/engine/win32/engine_args.h"

#include <cstdint>
#include <cstring>

namespace {

bool arg_is(const char* arg, const char* option) { return strcmp(arg, option) == 0; }

// An argument comes from whoever typed it: shown cut short, without
// control characters that could move the cursor or forge lines.
std::string shown_arg(const char* arg)
{
    // Copies at most 80 bytes, so the cut leaves no mark. The cast below keeps bytes from 0x80 up,
    // as in UTF-8 text, from comparing as negative where char is signed.
    std::string out(arg, strnlen(arg, 80));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return "\"" + out + "\"";
}

// The installer's options, with the argument counts they take (the
// program's name and the option included).
struct maintenance_form {
    const char* name;
    int min_argc, max_argc;
};
const maintenance_form maintenance_forms[] = {
    {"--add-tap-at-install", 3, 3}, {"--add-tap", 3, 3},    {"--upd-tap", 2, 2},     {"--del-tap", 2, INT32_MAX},
    {"--add-bridge", 4, 4},         {"--del-bridge", 2, INT32_MAX}, {"--rebind", 4, 4}, {"--unbind", 4, 4},
    {"--config", 3, INT32_MAX},     {"--move-last", 2, INT32_MAX},
};

engine_args_refusal refusal_of(const std::string& why) { return {2, why}; }

} // namespace

const char* engine_args_usage()
{
    return "usage: tarnell-2 [-c <folder>] -a | -s | -i | -u\n"
           "       tarnell-2 [-c <folder>] -s --get-config\n"
           "       tarnell-2 --cli [<command> ...]\n"
           "       tarnell-2 --add-tap <connection> | --add-tap-at-install <connection> | --upd-tap\n"
           "       tarnell-2 --del-tap [<connection>] | --add-bridge <connection> <connection> | --del-bridge "
           "[<connection>]\n"
           "       tarnell-2 --rebind <connection> <component> | --unbind <connection> <component>\n"
           "       tarnell-2 --config <connection> [<address>] | --move-last [<connection>]\n";
}

std::optional<engine_args_refusal> engine_args_check(int argc, char** argv)
{
    if (argc < 2)
        return engine_args_refusal{1, "no option given"};
    // Matched only as the first argument: after -c <folder> these options are refused as unknown.
    for (const maintenance_form& f : maintenance_forms) {
        if (!arg_is(argv[1], f.name))
            continue;
        if (argc < f.min_argc)
            return refusal_of(std::string(f.name) + " needs more arguments");
        // Index max_argc is the first surplus argument: "--upd-tap x" has argc 3 and a maximum of
        // 2, so argv[2], "x", is shown.
        if (argc > f.max_argc)
            return refusal_of("unexpected argument " + shown_arg(argv[f.max_argc]) + " after " + f.name);
        return std::nullopt;
    }
    int at = 1;
    if (arg_is(argv[1], "-c")) {
        if (argc < 3)
            return refusal_of("-c needs a folder");
        // The switch now sits behind the program's name, -c and the folder.
        at = 3;
        if (argc == 3)
            return engine_args_refusal{1, "no option given after -c <folder>"};
    }
    const char* sw = argv[at];
    if (!arg_is(sw, "-a") && !arg_is(sw, "-s") && !arg_is(sw, "-i") && !arg_is(sw, "-u"))
        return refusal_of("unknown option " + shown_arg(sw));
    // `end` is the first index not yet accepted. "-s --get-config" moves it from 2 to 3, which
    // equals argc and passes; "-a --get-config" leaves it at 2 and is refused.
    int end = at + 1;
    if (arg_is(sw, "-s") && end < argc && arg_is(argv[end], "--get-config"))
        end++;
    if (end < argc)
        return refusal_of("unexpected argument " + shown_arg(argv[end]) + " after " + sw);
    return std::nullopt;
}
