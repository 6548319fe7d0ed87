#pragma once

// The command words of the command-line client and the requests they build
// (cli_commands.cc): each command checks its words, prints its progress text
// and sends one request over the link, or prints why it sends none. Some
// commands take a second step when the answer to their first request comes
// (gw-config reads the network's domain first, set-ip-mode may load the
// IPv6 module first, a login with the password typed at its prompt hands
// the engine the password first). The link (ipc_client) owns the
// commands, runs them once its handshake is done and hands them the
// answers that they wait for. Loop thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client2/engine/cli/cli_gw_config.h"
#include "client2/shared/ipc_types.h"
#include "events/evl.h"

class cli_console;
class ipc_client;
struct domain_info;

// How often a login's request that the engine answered busy goes again,
// and for how long at most: the engine takes one change a second from all
// command-line clients together, and a few logins started at once take
// turns within it.
constexpr uint32_t cli_busy_step_ms = 200;
constexpr uint32_t cli_login_busy_limit_ms = 10000;

// What is wrong with the command words, as the client tells it before it
// connects.
struct cli_word_error {
    std::string text;   // names the word, with its line end
    bool usage = false; // the usage text follows
};

class cli_commands : private evl_cb {
public:
    cli_commands(ipc_client& link, cli_console& con) : link_(link), con_(con) {}
    // A typed login password that the engine has not taken yet is wiped.
    ~cli_commands() override;
    cli_commands(const cli_commands&) = delete;
    cli_commands& operator=(const cli_commands&) = delete;

    // Judges the command words (at least one) before the client connects,
    // so that a typo is told at once, engine or not: a command word the
    // client does not know, a missing word, words past those its command
    // takes, a word that is none of those it takes, a network name of the
    // wrong length, a blank password or nickname, a client id of the wrong
    // form. Empty when they have a form the client accepts; what only the
    // engine can tell (logged in or not, the ip mode already set, a network
    // that is no gateway) is left to `run`.
    static std::optional<cli_word_error> check(const std::vector<std::string>& words);

    // Turns command words that passed `check` into one request. True when
    // it went out and its answer is to be awaited; a failed check has
    // printed its text when false.
    bool run(const std::vector<std::string>& words);

    // Second steps, run from the answer to the first request: gw-config
    // with the network's domain record, set-ip-mode once the IPv6 module
    // loaded.
    void gw_config_apply(domain_info& dom);
    void ip_mode_apply();
    // The engine took the login password: the login follows once the
    // engine takes the next change.
    void login_apply();
    // The engine took the join's request (no busy answer came before the
    // answer to a question sent after it): its password is wiped.
    void join_taken();
    // The engine refused the settings record with the typed login
    // password: another login brought it to logged in meanwhile with
    // another password, which stays. The run fails saying that the typed
    // one was not used.
    void login_not_used();
    // The engine answered busy (it takes one change a second from
    // command-line clients) the request awaited as `await`. A login's own
    // request (the settings record with the typed login password, the
    // login) and a join go again every cli_busy_step_ms until the engine
    // takes them, for up to cli_login_busy_limit_ms from the first busy
    // answer; past that the run fails with the limit in words. False for
    // another request, whose busy answer ends the run.
    bool wait_out_busy(uint8_t await);
    // The login joined one under way (another client's, or the engine's
    // own try again) rather than send its own.
    bool joined() const { return joined_; }
    // The server refused the login password of the login that this one
    // joined: not this user's, who is asked for it at a terminal; without
    // one the run fails with the reason.
    void other_login_refused();
    // IPC_mod_domain while gw-config waits for the network, IPC_login while
    // a login waits for the engine to take its password, else 0.
    uint8_t next_type() const { return next_type_; }
    // The join was "do-join": a request waiting for approval is success.
    bool do_join() const { return do_join_; }

private:
    using command_fn = bool (cli_commands::*)(const std::vector<std::string>& w);
    // The form of a command's words beyond their number: empty when fine.
    using check_fn = std::optional<cli_word_error> (*)(const std::vector<std::string>& w);
    struct command {
        const char* word;
        command_fn run;
        // What the words after the command word are, named when missing;
        // words after these are optional.
        std::array<const char*, 2> needs;
        // The most words the command takes, its own word included; words
        // past them are named as too many (gw-config's options judge their
        // own words).
        size_t most;
        check_fn check;
    };
    static const command commands[];
    static const command* find(const std::string& word);

    // The "online" check of the commands: false, with the text, when not logged in.
    bool require_online();
    bool fatal(const char* text);
    // The password of word `index` (the command's check has judged it),
    // else a prompt; false when refused. A typed password of more than
    // `max_bytes` bytes is refused with the limit in words.
    bool get_password(const std::vector<std::string>& w, size_t index, bool refuse_blank, size_t max_bytes,
                      std::string& out);
    // Asks with `prompt` until a line is typed (a blank one is refused
    // when `refuse_blank`); false at the end of the input or for a line
    // too long, which sets `*too_long` when given.
    bool prompt_password(const char* prompt, bool refuse_blank, std::string& out, bool* too_long = nullptr);
    void send_config();
    void send_login();
    // Asks for the login password and hands it to the engine, the login
    // to follow; false, with the reason, when none was typed or it is too
    // long.
    bool ask_login_password();
    // The settings record with the typed login password, for a login.
    void send_login_password();
    // The join request of join_name_ and join_pass_.
    void send_join();

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& timer) override;

    bool cmd_login(const std::vector<std::string>& w);
    bool cmd_logout(const std::vector<std::string>& w);
    bool cmd_create(const std::vector<std::string>& w);
    bool cmd_proxy_pass(const std::vector<std::string>& w);
    bool cmd_remove_proxy_pass(const std::vector<std::string>& w);
    bool cmd_set_pass(const std::vector<std::string>& w);
    bool cmd_set_access(const std::vector<std::string>& w);
    bool cmd_approve(const std::vector<std::string>& w);
    bool cmd_join(const std::vector<std::string>& w);
    bool cmd_network_op(const std::vector<std::string>& w);
    bool cmd_evict(const std::vector<std::string>& w);
    bool cmd_list(const std::vector<std::string>& w);
    bool cmd_peer(const std::vector<std::string>& w);
    bool cmd_network(const std::vector<std::string>& w);
    bool cmd_set_nick(const std::vector<std::string>& w);
    bool cmd_attach(const std::vector<std::string>& w);
    bool cmd_cancel(const std::vector<std::string>& w);
    bool cmd_check_update(const std::vector<std::string>& w);
    bool cmd_set_ip_mode(const std::vector<std::string>& w);
    bool cmd_gw_config(const std::vector<std::string>& w);
    bool cmd_vpn_alias(const std::vector<std::string>& w);

    ipc_client& link_;
    cli_console& con_;
    uint8_t next_type_ = 0;
    bool do_join_ = false;
    gw_options gw_;
    uint32_t ip_mode_ = 0; // the address-mode bits kept while load_ipv6 runs
    bool login_retry_ = false; // the login's "retry" word
    bool joined_ = false;      // the login joined one under way
    bool pass_typed_ = false;        // the login's password was typed at this run
    // The engine answered the login's request waiting now busy since
    // `busy_since_` (the loop's milliseconds).
    bool busy_waiting_ = false;
    uint32_t busy_since_ = 0;
    // The login password typed at the prompt, until the engine takes it:
    // the client's one copy.
    std::string typed_pass_;
    // The network and the password of a join, the password held until
    // the engine has taken the request (join_taken): the client's one
    // copy while the engine answers it busy.
    std::string join_name_;
    std::string join_pass_;
    evl_timer login_gap_{this, ipc_cli_change_gap_ms};
    evl_timer busy_retry_{this, cli_busy_step_ms};
    evl_timer ask_after_refusal_{this, 0};
};
