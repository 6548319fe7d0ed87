#include "client2/engine/cli/cli_main.h"

#include <string>
#include <vector>

#include "client2/engine/cli/cli_args.h"
#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/ipc_client.h"
#include "common/log.h"
#include "events/evl.h"

int cli_main(int argc, char** argv)
{
    log_set_sink(nullptr);
    cli_console con(stdin, stdout);
    return cli_run(argc, argv, con, cli_real_clock());
}

int cli_run(int argc, char** argv, cli_console& con, const cli_clock& clock, const char* pipe_name)
{
    std::vector<std::string> words;
    if (!cli_args_take(argc, argv, words)) {
        con.usage();
        return 1;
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
                   "Please run tarnell-2 --cli in administrator command promt\n");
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
        return 1;
    // No overall time limit: a login may take as long as the servers need,
    // and the user can always interrupt.
    do
        evl_run_once(200);
    while (client.pending() && client.link_state() == IPCS_ready);
    client.close();
    return client.failed() ? 1 : 0;
}
