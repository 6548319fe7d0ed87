#include "client2/engine/cli/cli_args.h"

#include <cstring>

#include "client2/engine/cli/cli_format.h"
#include "client2/shared/cfg_secret.h"

namespace {

// Bytes of a long word shown in its error: enough to tell which word it was.
constexpr size_t word_start_shown = 16;

// The index of the password word among argv's words, found from the
// command alone so that it is known before any word is copied.
int argv_password_index(int argc, char** argv)
{
    if (argc <= 0)
        return -1;
    std::vector<std::string> head(argv, argv + 1);
    head.resize(static_cast<size_t>(argc));
    return cli_password_index(head);
}

// The first `max` bytes of UTF-8 text, never ending inside a character.
std::string utf8_start(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    return text.substr(0, end);
}

} // namespace

cli_args_fault cli_args_take(int argc, char** argv, std::vector<std::string>& out)
{
    out.clear();
    const int pw = argv_password_index(argc, argv);
    cli_args_fault fault;
    if (argc < 0 || argc > cli_max_args) {
        fault.kind = cli_args_fault::too_many_words;
    } else {
        for (int i = 0; i < argc; i++) {
            if (i != pw && strlen(argv[i]) > cli_max_arg_len) {
                fault.kind = cli_args_fault::word_too_long;
                fault.word = i;
                break;
            }
        }
    }
    if (fault.kind == cli_args_fault::none || fault.kind == cli_args_fault::word_too_long)
        out.assign(argv, argv + argc);
    if (pw >= 0 && pw < argc)
        explicit_bzero(argv[pw], strlen(argv[pw]));
    return fault;
}

std::string cli_word_too_long(const std::vector<std::string>& words, int index)
{
    const std::string& word = words[static_cast<size_t>(index)];
    const std::string start = utf8_start(word, word_start_shown);
    std::string who = index == 0 ? "tarnell-2 --cli" : cli_printable(words[0]);
    return who + ": word " + std::to_string(index + 1) + " ('" + cli_printable(start)
           + (start.size() < word.size() ? "...'" : "'") + ") has " + std::to_string(word.size())
           + " bytes, more than the " + std::to_string(cli_max_arg_len) + " a word may have\n";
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
