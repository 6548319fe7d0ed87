/*
 * Passes the connect on to the shared pipe code with a fixed budget and the default event loop;
 * results other than ok or denied become CLI_CONNECT_failed.
 */
#include "client2/engine/cli/cli_connect.h"

#include "events/evl.h"

cli_clock cli_real_clock() { return ipc_real_clock(); }

int cli_pipe_connect(const std::string& pipe_name, uint32_t io_buff, const cli_clock& clock, io_pipe*& out)
{
    int rc = ipc_pipe_connect(pipe_name, io_buff, cli_connect_budget_ms, clock, out, evl_default());
    if (rc == IPC_CONNECT_ok)
        return CLI_CONNECT_ok;
    return rc == IPC_CONNECT_denied ? CLI_CONNECT_denied : CLI_CONNECT_failed;
}
