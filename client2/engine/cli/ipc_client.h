#pragma once

// The command-line client's end of the link to a running engine. It runs the
// link's handshake (hello with the protocol version, then the synchronisation
// that marks it as the command-line client, which the engine answers with
// its settings and state records), sends the one request of the command,
// prints what the engine answers and clears `pending` when the awaited
// answer has been handled.
//
// One object per run, owned by the run; everything happens on the loop's
// thread inside `evl_run_once`. The pipe is not owned: `close` closes the
// whole stack below, after which the link is dead and nothing more is
// written. A malformed message, one of an unknown type or one that the link's
// state does not expect is logged and closes the link.
//
// The commands are a part of their own (cli_commands.h), the printers of replies and events in
// cli_replies.cc, the status display in cli_status.cc.

#include <cstdint>
#include <string>
#include <vector>

#include "client2/engine/cli/cli_commands.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_state.h"
#include "stack/io_pipe.h"

class cli_console;

// The information code of get_t2_info that has the servers send the
// account again; the status display waits for the state that follows.
constexpr uint8_t t2_info_account = 147;

// The engine's states that a login tells apart: it waits to try again
// (a login request starts the try at once), and the first step that a
// login's progress shows.
constexpr uint32_t cli_state_retry_wait = 3;
constexpr uint32_t cli_state_resolving = 8;

// The status display's word for one of the engine's states (the state
// record's `State`); empty for a state it does not know.
const char* cli_state_word(uint32_t state);

class ipc_client : public io_pipe_cb {
public:
    explicit ipc_client(cli_console& con) : con_(con), commands_(*this, con) {}
    ~ipc_client() override;
    ipc_client(const ipc_client&) = delete;
    ipc_client& operator=(const ipc_client&) = delete;

    // Opens `pipe`, runs the handshake, then turns the command words into
    // one request (or the status display). True when a request went out and
    // its answer is to be awaited; false when there is nothing to wait for,
    // with the link closed. A usage error or a failed check has printed its
    // text by then.
    bool dispatch_command(io_pipe* pipe, const std::vector<std::string>& words);

    // Unless dead already: dead, nothing pending, the pipe closed and
    // forgotten.
    void close();

    // One complete message from the engine, type byte first.
    void on_msg(const bytes& msg);

    // One of the client states (IPCS_*); IPCS_new until the hello is sent.
    uint32_t link_state() const { return link_; }
    bool pending() const { return pending_; }
    // The engine answered with a failure, or an answer failed the command
    // after it was sent (the gateway settings do not check out): the run
    // ends with exit code 1.
    bool failed() const { return failed_; }
    // The link ended while the answer was still awaited.
    bool lost() const { return lost_; }
    // The status display was printed whole, without a request.
    bool status_shown() const { return status_shown_; }
    // Counts the requests sent and the steps of a login shown, so that the
    // run's wait for the answer starts again at each.
    uint32_t progress() const { return progress_; }
    // The engine's answer time-out (`Conn.Timeout`) from its settings record.
    uint32_t engine_answer_timeout_ms() const { return config_.conn_timeout; }
    // Ends the wait as a failure: prints `why` (after " failed, " on the
    // progress text's line), marks the run failed and closes the link.
    void give_up(const std::string& why);

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    // What the commands reach: the engine's state and settings records as
    // the link received them (the commands that change settings edit the
    // record and send it whole), and the sending of their request.
    const shared_state& state() const { return state_; }
    shared_config& config() { return config_; }
    bool logged_in() const { return state_.state == 17; }
    // The account has a login password (bit 31 of the state's `Bits`)
    // that the engine does not keep, as after a start with "Remember login
    // password" off: a login without it could only be refused.
    bool login_password_needed() const;
    // The server refused the account's login password at the last login
    // (the state's error, kept until a login succeeds): the one the engine
    // holds, if any, is the refused one, and is not offered again.
    bool login_password_refused() const;
    // A login is under way (the engine connects, logs in, or waits to try
    // again) for an account with a login password: a login request would
    // only join it, with the password that the engine holds, which was not
    // typed at this client.
    bool login_under_way() const;
    // Awaits the outcome of the login under way as a login's answer,
    // without a request of its own.
    void join_login();
    // The engine is logged in: the login says so, with what a stop would
    // lose, and is done.
    void login_done();
    // Handles what the engine sent while the client waited at a prompt
    // (its loop does not turn then), so that a settings record sent back
    // whole carries the changes that other clients made meanwhile.
    void take_waiting();
    // Writes the request and awaits the answer of type `await`. A request
    // with a password is a secret_msg (secret_record.h), which wipes it.
    void send_request(uint8_t await, bytes& msg);
    // Asks, right after a join's request, the question of probe_rest: the
    // engine answers requests in order, so its answer, with no busy
    // refusal before it, says that the engine took the join
    // (cli_commands::join_taken).
    void probe_taken() { probe_rest(); }
    // Done, the engine having answered with a failure.
    void done_failed()
    {
        failed_ = true;
        done();
    }
    // The answer failed the command after it was sent: the run fails and
    // the link closes.
    void fail_and_close()
    {
        failed_ = true;
        close();
    }

private:
    // Writes one message unless the link is dead.
    void send(bytes& msg);
    // The awaited answer came: what the engine sends after it in the same
    // read (state records that repeat the outcome) prints nothing more.
    void done()
    {
        pending_ = false;
        await_type_ = 0;
    }
    // Prints the text of the outcome and is done.
    void done_with(bool ok, const char* ok_text, const char* failed_text);

    // The status display: true when it sent the account refresh.
    bool status_display();
    void print_status_head();
    void print_account();

    void on_hello(parser& p);
    void on_sync(parser& p);
    void on_ready_msg(uint8_t type, parser& p);
    void on_net_result(uint8_t type, parser& p);
    void on_join_result(parser& p);
    void on_set_state(parser& p);
    void on_update_state();
    // An offline state with its step done, while a login waits: sends the
    // rest probe unless one is out.
    void probe_rest();
    // The engine answered the rest probe.
    void on_rest_probe();
    void on_list_network(parser& p);
    void on_list_peer(parser& p);
    void on_set_peer(parser& p);
    void on_set_network(parser& p);
    void on_set_domain(parser& p);

    cli_console& con_;

    // The link.
    uint32_t conn_id_ = 0;
    uint32_t link_ = IPCS_new;
    bool pending_ = true;
    io_pipe* io_ = nullptr;
    uint32_t engine_version_[4] = {};
    uint32_t engine_pid_ = 0;
    shared_state state_;
    shared_config config_;

    // The command.
    uint8_t await_type_ = 0;
    cli_commands commands_;

    // The printers.
    bool login_progress_ = false;
    // A get_network of no network is out, sent to learn whether the engine
    // rests offline (probe_rest in cli_replies.cc).
    bool probing_ = false;
    bool network_seen_ = false;
    shared_network net_;
    domain_info dom_;
    bool failed_ = false;
    bool lost_ = false;
    bool status_shown_ = false;
    uint32_t progress_ = 0;
};
