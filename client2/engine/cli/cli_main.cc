#include "client2/engine/cli/cli_main.h"

#include <optional>
#include <string>
#include <vector>

#include "client2/engine/cli/cli_args.h"
#include "client2/engine/cli/cli_commands.h"
#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/ipc_client.h"
#include "common/log.h"
#include "events/evl.h"

namespace {

// Turns the loop until the awaited answer has been handled or the link is
// gone; false when the engine stayed silent for longer than it ever waits
// itself.
bool wait_for_answer(ipc_client& client, const cli_clock& clock)
{
    const int64_t limit = int64_t(client.engine_answer_timeout_ms()) + cli_answer_margin_ms;
    int64_t since = clock.now_ms();
    uint32_t progress = client.progress();
    do {
        evl_run_once(200);
        if (client.progress() != progress) {
            progress = client.progress();
            since = clock.now_ms();
        } else if (client.pending() && clock.now_ms() - since >= limit) {
            return false;
        }
    } while (client.pending() && client.link_state() == IPCS_ready);
    return true;
}

} // namespace

int cli_main(int argc, char** argv)
{
    log_set_sink(nullptr);
    cli_console con(stdin, stdout, stderr);
    return cli_run(argc, argv, con, cli_real_clock());
}

int cli_run(int argc, char** argv, cli_console& con, const cli_clock& clock, const char* pipe_name)
{
    std::vector<std::string> words;
    const cli_args_fault fault = cli_args_take(argc, argv, words);
    if (fault.kind == cli_args_fault::too_many_words) {
        con.usage_error("tarnell-2 --cli: at most " + std::to_string(cli_max_args) + " words of at most "
                            + std::to_string(cli_max_arg_len) + " bytes each\n\n",
                        true);
        return 1;
    }
    if (fault.kind == cli_args_fault::word_too_long) {
        const std::string line = cli_word_too_long(words, fault.word);
        cli_args_wipe(words);
        con.usage_error(line, false);
        return 1;
    }
    // The words first, so that a typo is told at once rather than after the
    // wait for an engine, or in place of its answer.
    if (!words.empty()) {
        if (std::optional<cli_word_error> error = cli_commands::check(words)) {
            cli_args_wipe(words);
            con.usage_error(error->text, error->usage);
            return 1;
        }
        // A password word is taken at any length for its command's check
        // to refuse in a password's words; none longer than a word goes on.
        for (size_t i = 0; i < words.size(); i++) {
            if (words[i].size() > cli_max_arg_len) {
                const std::string line = cli_word_too_long(words, static_cast<int>(i));
                cli_args_wipe(words);
                con.usage_error(line, false);
                return 1;
            }
        }
    }
    if (!evl_init()) {
        cli_args_wipe(words);
        return 2;
    }
    io_pipe* pipe = nullptr;
    int rc = cli_pipe_connect(pipe_name, cli_io_buff, clock, pipe);
    if (rc == CLI_CONNECT_denied) {
        cli_args_wipe(words);
        con.printf("You do not have permission to control the Tarnell service\n"
                   "Run tarnell-2 --cli as root or as a member of the group tarnell\n");
        return -1;
    }
    if (rc != CLI_CONNECT_ok) {
        cli_args_wipe(words);
        con.printf("Cannot connect to Tarnell service.\n");
        return -2;
    }

    ipc_client client(con);
    bool sent = client.dispatch_command(pipe, words);
    cli_args_wipe(words);
    if (!sent)
        return client.status_shown() ? 0 : 1;
    if (!wait_for_answer(client, clock)) {
        const int64_t seconds = (int64_t(client.engine_answer_timeout_ms()) + cli_answer_margin_ms) / 1000;
        client.give_up("no answer from the Tarnell service within " + std::to_string(seconds) + " seconds");
        return 1;
    }
    if (client.lost() && !client.failed()) {
        client.give_up("the connection to the Tarnell service ended before its answer");
        return 1;
    }
    client.close();
    return client.failed() ? 1 : 0;
}
