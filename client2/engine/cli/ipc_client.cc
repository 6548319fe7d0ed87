/*
 * Drives one command over the pipe: dispatch_command turns the event loop while the pipe's
 * callbacks move link_ from IPCS_new through hello and sync to ready, or to dead. Incoming bytes
 * go from on_io_read to on_msg, which checks the type against link_ before it picks a handler. The
 * handshake handlers store the engine's version, settings and state, which the command may read
 * once that loop has ended. Pipe errors and malformed messages end in close(), and the loop learns
 * of them through link_.
 */
#include "client2/engine/cli/ipc_client.h"

#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/cli_connect.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"
#include "events/evl.h"

ipc_client::~ipc_client() { close(); }

void ipc_client::close()
{
    if (link_ == IPCS_dead)
        return;
    // Only a ready link with pending_ still set counts as lost, so a failed handshake leaves lost_
    // as it was. The test must come before both values are overwritten below.
    if (pending_ && link_ == IPCS_ready)
        lost_ = true;
    link_ = IPCS_dead;
    pending_ = false;
    // The pipe is forgotten before it is closed: should that call back into on_io_close, the
    // nested close() finds the link dead and returns.
    io_pipe* io = io_;
    io_ = nullptr;
    if (io)
        io->close();
}

bool ipc_client::dispatch_command(io_pipe* pipe, const std::vector<std::string>& words)
{
    if (!ASSERT(!io_ && pipe))
        return false;
    io_ = pipe;
    io_->open(this);
    // A failed handshake must end this loop too, which relies on IPCS_dead not ranking below
    // IPCS_ready.
    while (link_ < IPCS_ready)
        evl_run_once(200);
    if (link_ == IPCS_dead)
        return false;

    const bool sent = words.empty() ? status_display() : commands_.run(words);
    if (!sent)
        close();
    return sent;
}

void ipc_client::take_waiting()
{
    if (link_ == IPCS_ready)
        evl_run_once(0);
}

// If an answer is pending on a ready link, close() sets lost_ as well, so failed() and lost() can
// both be true afterwards.
void ipc_client::give_up(const std::string& why)
{
    con_.printf(con_.line_open() ? " failed, %s\n" : "Failed, %s\n", why.c_str());
    failed_ = true;
    close();
}

void ipc_client::done_with(bool ok, const char* ok_text, const char* failed_text)
{
    con_.printf("%s", ok ? ok_text : failed_text);
    if (ok)
        done();
    else
        done_failed();
}

void ipc_client::send(bytes& msg)
{
    // The engine would end the link on a frame over its limit.
    if (msg.size() > ipc_message_max(cli_io_buff)) {
        log_printf("ipc: message %d of %zu bytes refused, over the link's limit of %zu bytes\n",
                   msg.empty() ? 0 : uint8_t(msg[0]), msg.size(), ipc_message_max(cli_io_buff));
        give_up("the request is longer than the link to the engine carries");
        return;
    }
    if (link_ != IPCS_dead && io_)
        io_->write(msg);
}

void ipc_client::send_request(uint8_t await, bytes& msg)
{
    await_type_ = await;
    progress_++;
    send(msg);
}

void ipc_client::on_io_ready()
{
    if (link_ != IPCS_new)
        return;
    bytes hello;
    msg_put_u8(hello, IPC_hello);
    msg_put_u8(hello, ipc_protocol_version);
    send(hello);
    link_ = IPCS_hello;
}

void ipc_client::on_io_read(bytes& data)
{
    on_msg(data);
    // The settings record of the link's start carries the passwords.
    secret_wipe(data);
}

void ipc_client::on_io_close()
{
    log_printf("ipc: io closed\n");
    close();
}

void ipc_client::on_io_error(const char* text, int32_t code)
{
    log_printf("ipc: error '%s' - %d\n", text, code);
    close();
}

void ipc_client::on_msg(const bytes& msg)
{
    if (link_ == IPCS_dead)
        return;
    const int type = msg.empty() ? 0 : static_cast<uint8_t>(msg[0]);
    try {
        // An empty message is malformed.
        parser p(msg);
        p.take(1);
        // Each handshake step expects exactly its own answer; the answers
        // after it only once the link is ready.
        const int expected = link_ == IPCS_hello ? IPC_hello : link_ == IPCS_sync ? IPC_sync : 0;
        // A sync that arrives in IPCS_hello is refused, since hello is expected. In IPCS_ready
        // `expected` is 0, so the second half decides and refuses a repeated hello.
        if (expected ? type != expected : link_ != IPCS_ready || type == IPC_hello || type == IPC_sync) {
            log_printf("ipc: invalid state %d for message %d\n", static_cast<int>(link_), type);
            close();
            return;
        }
        if (type == IPC_hello)
            on_hello(p);
        else if (type == IPC_sync)
            on_sync(p);
        else
            on_ready_msg(static_cast<uint8_t>(type), p);
    } catch (const parser::err&) {
        log_printf("ipc: malformed message, type %d\n", type);
        close();
    }
}

void ipc_client::on_hello(parser& p)
{
    uint8_t protocol = msg_get_u8(p);
    uint32_t version[4];
    version4_read(p, version);
    uint32_t conn_id = msg_get_u32(p);
    // Checked before anything is stored: a hello with trailing bytes throws to on_msg and leaves
    // the members unchanged.
    p.expect_end();
    for (int i = 0; i < 4; i++)
        engine_version_[i] = version[i];
    conn_id_ = conn_id;
    if (protocol != ipc_protocol_version) {
        con_.printf("protocol version mismatch, [%d] vs. engine [%d \"%u.%u.%u.%u\"]\n", ipc_protocol_version,
                    protocol, version[0], version[1], version[2], version[3]);
        close();
        return;
    }
    bytes sync;
    msg_put_u8(sync, IPC_sync);
    msg_put_string(sync, "en");
    // The command-line client gets no initial records.
    msg_put_u32(sync, IPCF_cli);
    send(sync);
    link_ = IPCS_sync;
}

// The link turns ready only after the end check, so dispatch_command never runs a command on
// half-read records.
void ipc_client::on_sync(parser& p)
{
    engine_pid_ = msg_get_u32(p);
    shared_config_read(p, config_);
    shared_state_read(p, state_);
    p.expect_end();
    link_ = IPCS_ready;
}
