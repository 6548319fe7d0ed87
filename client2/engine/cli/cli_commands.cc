// The command words of the command-line client and the requests they send.

#include "client2/engine/cli/cli_commands.h"

#include "client2/engine/cli/ipc_client.h"

#include <algorithm>
#include <cstdint>

#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/cli_format.h"
#include "client2/engine/cli/cli_texts.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_wstring.h"
#include "client2/shared/client_id_text.h"
#include "client2/shared/password_limits.h"
#include "client2/shared/secret_record.h"
#include "common/log.h"
#include "common/msec.h"
#include "common/text_forms.h"
#include "events/evl.h"

namespace {

// Address-mode bits of Core.Bits and of the state's Bits.
constexpr uint32_t bits_ipv6_on = 0x20;
constexpr uint32_t bits_ipv4_off = 0x80;

// Network access bits of set_net_bits.
constexpr uint32_t net_locked = 0x10;
constexpr uint32_t net_manual = 0x40;

// The longest answer line of the y/n question that is looked at.
constexpr size_t answer_max = 31;

bytes request(uint8_t type)
{
    bytes m;
    msg_put_u8(m, type);
    return m;
}

// A word of the command is wrong: "<command>: <text>".
cli_word_error word_error(const std::vector<std::string>& w, const std::string& text)
{
    return {w[0] + ": " + text + "\n"};
}

// The words named in an error, each quoted: 'a' 'b'.
std::string quoted(const std::vector<std::string>& w, size_t from)
{
    std::string text;
    for (size_t i = from; i < w.size(); i++)
        text += (i > from ? " '" : "'") + cli_printable(w[i]) + "'";
    return text;
}

// The length of a network's name as the windows count it, in UTF-16 units,
// so that a name that one client takes the other takes too; a text that
// is not UTF-8 counts its bytes.
size_t name_length(const std::string& name)
{
    std::u16string units;
    return utf8_to_utf16(name, units) ? units.size() : name.size();
}

constexpr size_t net_name_min = 4;
constexpr size_t net_name_max = 64;

std::optional<cli_word_error> check_network_name(const std::vector<std::string>& w)
{
    const size_t length = name_length(w[1]);
    if (length < net_name_min || length > net_name_max)
        return word_error(w, "Network name must be between 4 and 64 characters long");
    return std::nullopt;
}

// A password over its kind's limit, in the window's words.
std::string password_too_long(size_t max_bytes)
{
    return password_limit_words(cli_builtin_text("IDS_SET_PASS_E_LONG"), max_bytes);
}

// A password given on the command line is refused blank where the prompt
// refuses a blank line (with `refuse_blank`), and longer than its kind's
// limit, which the window's edit and the prompt keep too.
std::optional<cli_word_error> check_password_word(const std::vector<std::string>& w, size_t index, bool refuse_blank,
                                                  size_t max_bytes)
{
    if (w.size() <= index)
        return std::nullopt;
    if (refuse_blank && w[index].empty())
        return word_error(w, "Password cannot be blank");
    if (w[index].size() > max_bytes)
        return word_error(w, password_too_long(max_bytes));
    return std::nullopt;
}

std::optional<cli_word_error> check_create(const std::vector<std::string>& w)
{
    if (auto error = check_network_name(w))
        return error;
    return check_password_word(w, 2, true, net_password_max);
}

std::optional<cli_word_error> check_join(const std::vector<std::string>& w)
{
    if (auto error = check_network_name(w))
        return error;
    return check_password_word(w, 2, false, net_password_max);
}

std::optional<cli_word_error> check_set_pass(const std::vector<std::string>& w)
{
    return check_password_word(w, 2, true, net_password_max);
}

// The proxy's password goes into the engine's settings file, as the
// window's Settings page keeps it.
std::optional<cli_word_error> check_proxy_pass(const std::vector<std::string>& w)
{
    return check_password_word(w, 1, true, cfg_secret_max);
}

std::optional<cli_word_error> check_login(const std::vector<std::string>& w)
{
    if (w.size() > 1 && w[1] != "retry")
        return word_error(w, "'" + cli_printable(w[1]) + "' is not retry");
    return std::nullopt;
}

std::optional<cli_word_error> check_nickname(const std::vector<std::string>& w)
{
    if (w[1].empty())
        return word_error(w, "the nickname cannot be blank");
    return std::nullopt;
}

// The client id of word `index`: "%u-%u-%u", nothing else.
std::optional<cli_word_error> check_client_id(const std::vector<std::string>& w, size_t index)
{
    if (!client_id_text_ok(w[index]))
        return word_error(w, "'" + cli_printable(w[index]) + "' is no client id (three numbers such as 900-000-001)");
    return std::nullopt;
}

std::optional<cli_word_error> check_client_id_1(const std::vector<std::string>& w) { return check_client_id(w, 1); }

std::optional<cli_word_error> check_client_id_2(const std::vector<std::string>& w) { return check_client_id(w, 2); }

// set-access's words from word 2 on: lock or unlock and manual or auto,
// each pair at most once, as the bits and the mask of set_net_bits.
std::optional<cli_word_error> access_bits(const std::vector<std::string>& w, uint32_t& value, uint32_t& mask)
{
    value = mask = 0;
    for (size_t i = 2; i < w.size(); i++) {
        uint32_t bit;
        bool on;
        if (w[i] == "lock" || w[i] == "unlock") {
            bit = net_locked;
            on = w[i] == "lock";
        } else if (w[i] == "manual" || w[i] == "auto") {
            bit = net_manual;
            on = w[i] == "manual";
        } else {
            return word_error(w, "'" + cli_printable(w[i]) + "' is none of lock, unlock, manual and auto");
        }
        if (mask & bit)
            return word_error(w, bit == net_locked ? "lock or unlock only once" : "manual or auto only once");
        mask |= bit;
        if (on)
            value |= bit;
    }
    return std::nullopt;
}

std::optional<cli_word_error> check_access(const std::vector<std::string>& w)
{
    uint32_t value, mask;
    return access_bits(w, value, mask);
}

// The address-mode bits that set-ip-mode's word puts in place of 0x20 and
// 0x80; empty for a word that is none of the three.
std::optional<uint32_t> ip_mode_bits(const std::string& word)
{
    if (word == "ipv4")
        return 0;
    if (word == "both")
        return bits_ipv6_on;
    if (word == "ipv6")
        return bits_ipv6_on | bits_ipv4_off;
    return std::nullopt;
}

std::optional<cli_word_error> check_ip_mode(const std::vector<std::string>& w)
{
    if (!ip_mode_bits(w[1]))
        return word_error(w, "'" + cli_printable(w[1]) + "' is none of ipv4, ipv6 and both");
    return std::nullopt;
}

std::optional<cli_word_error> check_gw_config(const std::vector<std::string>& w)
{
    gw_options options;
    std::string error;
    if (!gw_options_parse(w, options, error)) {
        error.pop_back(); // its line end
        return word_error(w, error);
    }
    return std::nullopt;
}

// vpn-alias's address word: "0" for none, else a strict IPv4 address.
bool alias_address(const std::string& word, uint32_t& addr)
{
    addr = 0;
    return word == "0" || ip4_from_text(word, addr);
}

std::optional<cli_word_error> check_vpn_alias(const std::vector<std::string>& w)
{
    if (auto error = check_client_id(w, 1))
        return error;
    uint32_t addr;
    if (!alias_address(w[2], addr))
        return word_error(w, "ip address is not valid: " + cli_printable(w[2]));
    return std::nullopt;
}

constexpr const char* word_network_name = "the network name";
constexpr const char* word_network_id = "the network id";
constexpr const char* word_client_id = "the client id";

} // namespace

// Any number of words: gw-config's options judge their own.
constexpr size_t words_any = SIZE_MAX;

const cli_commands::command cli_commands::commands[] = {
    {"login", &cli_commands::cmd_login, {}, 2, check_login}, // [retry]
    {"logon", &cli_commands::cmd_login, {}, 2, check_login},
    {"logout", &cli_commands::cmd_logout, {}, 1, nullptr},
    {"logoff", &cli_commands::cmd_logout, {}, 1, nullptr},
    {"create", &cli_commands::cmd_create, {word_network_name}, 3, check_create},
    {"proxy-pass", &cli_commands::cmd_proxy_pass, {}, 2, check_proxy_pass},
    {"remove-proxy-pass", &cli_commands::cmd_remove_proxy_pass, {}, 1, nullptr},
    {"set-pass", &cli_commands::cmd_set_pass, {word_network_id}, 3, check_set_pass},
    {"set-access", &cli_commands::cmd_set_access, {word_network_id, "lock, unlock, manual or auto"}, 4, check_access},
    {"approve", &cli_commands::cmd_approve, {word_network_id, word_client_id}, 3, check_client_id_2},
    {"reject", &cli_commands::cmd_approve, {word_network_id, word_client_id}, 3, check_client_id_2},
    {"join", &cli_commands::cmd_join, {word_network_name}, 3, check_join},
    {"do-join", &cli_commands::cmd_join, {word_network_name}, 3, check_join},
    {"delete", &cli_commands::cmd_network_op, {word_network_id}, 2, nullptr},
    {"leave", &cli_commands::cmd_network_op, {word_network_id}, 2, nullptr},
    {"go-online", &cli_commands::cmd_network_op, {word_network_id}, 2, nullptr},
    {"go-offline", &cli_commands::cmd_network_op, {word_network_id}, 2, nullptr},
    {"evict", &cli_commands::cmd_evict, {word_network_id, word_client_id}, 3, check_client_id_2},
    {"list", &cli_commands::cmd_list, {}, 1, nullptr},
    {"peer", &cli_commands::cmd_peer, {word_client_id}, 2, check_client_id_1},
    {"network", &cli_commands::cmd_network, {word_network_id}, 2, nullptr},
    {"set-nick", &cli_commands::cmd_set_nick, {"the nickname"}, 2, check_nickname},
    {"attach", &cli_commands::cmd_attach, {"the web account"}, 2, nullptr},
    {"attach-net", &cli_commands::cmd_attach, {"the web account"}, 2, nullptr},
    {"cancel", &cli_commands::cmd_cancel, {}, 1, nullptr},
    {"check-update", &cli_commands::cmd_check_update, {}, 1, nullptr},
    {"set-ip-mode", &cli_commands::cmd_set_ip_mode, {"ipv4, ipv6 or both"}, 2, check_ip_mode},
    {"gw-config", &cli_commands::cmd_gw_config, {word_network_id, "dhcp, static, del or add"}, words_any,
     check_gw_config},
    {"vpn-alias", &cli_commands::cmd_vpn_alias, {word_client_id, "the address (or 0 for none)"}, 3, check_vpn_alias},
};

const cli_commands::command* cli_commands::find(const std::string& word)
{
    auto it = std::find_if(std::begin(commands), std::end(commands), [&](const command& c) { return word == c.word; });
    return it == std::end(commands) ? nullptr : &*it;
}

std::optional<cli_word_error> cli_commands::check(const std::vector<std::string>& words)
{
    const command* c = find(words[0]);
    if (!c)
        return cli_word_error{"tarnell-2 --cli: unknown command '" + cli_printable(words[0]) + "'\n\n", true};
    for (size_t i = 0; i < c->needs.size(); i++)
        if (c->needs[i] && words.size() < i + 2)
            return word_error(words, std::string(c->needs[i]) + " is missing");
    if (words.size() > c->most)
        return word_error(words, "too many words: " + quoted(words, c->most));
    return c->check ? c->check(words) : std::nullopt;
}

cli_commands::~cli_commands()
{
    secret_wipe(typed_pass_);
    secret_wipe(join_pass_);
}

bool cli_commands::run(const std::vector<std::string>& words)
{
    const command* c = find(words[0]);
    if (!ASSERT(c && !check(words)))
        return false;
    return (this->*c->run)(words);
}

bool cli_commands::require_online()
{
    if (link_.logged_in())
        return true;
    con_.printf("This is an online operation and you are not logged in\n");
    return false;
}

bool cli_commands::fatal(const char* text)
{
    con_.fatal("%s", text);
    return false;
}

bool cli_commands::get_password(const std::vector<std::string>& w, size_t index, bool refuse_blank, size_t max_bytes,
                                std::string& out)
{
    if (w.size() > index) {
        out = w[index];
        return true;
    }
    bool too_long = false;
    const bool typed = prompt_password("Password: ", refuse_blank, out, &too_long);
    if (typed && out.size() <= max_bytes)
        return true;
    if (!typed && !too_long)
        return false;
    // Never cut: the password would not be the one the user holds.
    secret_wipe(out);
    out.clear();
    if (con_.line_open())
        con_.printf("\n");
    con_.reason(w[0] + ": " + password_too_long(max_bytes));
    return false;
}

bool cli_commands::prompt_password(const char* prompt, bool refuse_blank, std::string& out, bool* too_long)
{
    con_.printf("%s", prompt);
    for (;;) {
        bool at_end;
        if (!con_.read_password(out, at_end)) {
            if (too_long)
                *too_long = true;
            return false;
        }
        if (!out.empty() || !refuse_blank)
            return true;
        if (at_end)
            return false;
        con_.printf("Password cannot be blank\n");
        con_.printf("%s", prompt);
    }
}

bool cli_commands::cmd_login(const std::vector<std::string>& w)
{
    if (link_.logged_in()) {
        con_.printf("Already logged in.\n");
        return false;
    }
    login_retry_ = w.size() > 1 && w[1] == "retry";
    const bool refused = link_.login_password_refused();
    if (!refused && !link_.login_password_needed()) {
        // The login under way sends the password that another client
        // handed over (or the engine keeps), not one typed here: this login
        // says so and waits for that one's answer, whose refusal is not
        // this user's. A login that waits to try again is started now.
        if (link_.login_under_way()) {
            joined_ = true;
            con_.printf("%s\nLogging in ..", cli_builtin_text("IDS_CLI_LOGIN_JOINED").c_str());
            if (link_.state().state == cli_state_retry_wait)
                send_login();
            else
                link_.join_login();
            return true;
        }
        con_.printf("Logging in ..");
        send_login();
        return true;
    }
    // A login password that the server refused is not offered again, nor
    // is a login sent without one, which it could only refuse. A user at a
    // terminal types it anew; a script would only give the same one again,
    // and each try reaches the server, so it gets nothing sent and the
    // reason. Before any refusal a script may give it, as to the other
    // prompts.
    if (refused && !con_.input_is_terminal()) {
        con_.reason(cli_builtin_text("IDS_CLI_LOGIN_PASS_REFUSED_NO_TERMINAL", link_.state().server_code));
        return false;
    }
    return ask_login_password();
}

void cli_commands::other_login_refused()
{
    joined_ = false;
    const unsigned code = link_.state().server_code;
    // A script would give the password it has, which may be the refused
    // one, as after a refusal of its own.
    if (!con_.input_is_terminal()) {
        con_.reason(cli_builtin_text("IDS_CLI_LOGIN_OTHER_REFUSED_NO_TERMINAL", code));
        link_.done_failed();
        return;
    }
    con_.reason(cli_builtin_text("IDS_CLI_LOGIN_OTHER_REFUSED", code));
    // The prompt waits for the user and turns the loop for what came
    // meanwhile: it runs from the loop, not inside the record's handling.
    evl_timer_set(ask_after_refusal_);
}

bool cli_commands::ask_login_password()
{
    // It goes to the engine as the window's power button hands it over, in
    // the settings record, and the login follows. The prompt reads lines of
    // a network password's length; a login password has the limit of the
    // settings file that keeps a remembered one, as the window's edits do,
    // and one over it is refused whole: cut, it would not be the user's.
    bool too_long = false;
    const bool typed = prompt_password("Login password: ", true, typed_pass_, &too_long);
    if (typed && typed_pass_.size() > cfg_secret_max)
        too_long = true;
    if (!typed || too_long) {
        secret_wipe(typed_pass_);
        typed_pass_.clear();
        // The line end typed was not echoed.
        if (con_.line_open())
            con_.printf("\n");
        if (too_long)
            con_.reason(cli_builtin_text("IDS_CLI_LOGIN_PASS_TOO_LONG", unsigned(cfg_secret_max)));
        else
            con_.reason(cli_builtin_text("IDS_CLI_LOGIN_PASS_NOT_ENTERED"));
        return false;
    }
    con_.printf("Logging in ..");
    link_.take_waiting();
    pass_typed_ = true;
    next_type_ = IPC_login;
    send_login_password();
    return true;
}

void cli_commands::send_login_password()
{
    secret_wipe(link_.config().login_pass);
    link_.config().login_pass = typed_pass_;
    secret_msg m(IPC_set_config);
    shared_config_write(m.b, link_.config(), &m.blanks);
    // Typed for this login: an engine that another login brought to logged
    // in meanwhile, with another password, keeps that one (login_not_used).
    msg_put_u8(m.b, IPC_config_for_login);
    link_.send_request(IPC_set_config, m.seal());
    // The engine's is the copy that counts: a refusal of the password is
    // worded from the account's bits, not from this one.
    secret_wipe(link_.config().login_pass);
}

bool cli_commands::wait_out_busy(uint8_t await)
{
    const bool login = await == IPC_login || (await == IPC_set_config && next_type_ == IPC_login);
    if (!login && await != IPC_join_net)
        return false;
    // Another client's change came within the engine's second: another
    // login's request, above all one started at the same moment or asked
    // for its password at the same moment as this one, or the command
    // just before this one (a join with the right password right after a
    // wrong one). The request goes again until the engine takes it, a
    // typed password held meanwhile as the client's one copy, rather than
    // be lost to the limit. A step shorter than the engine's second keeps
    // two such clients from meeting the limit in step, again and again.
    const uint32_t now = evl_now_ms();
    if (!busy_waiting_) {
        busy_waiting_ = true;
        busy_since_ = now;
    }
    if (msec_diff(now, busy_since_) >= cli_login_busy_limit_ms) {
        con_.printf(" failed\n");
        con_.reason(cli_builtin_text(login ? "IDS_CLI_LOGIN_BUSY" : "IDS_CLI_JOIN_BUSY",
                                     unsigned(cli_login_busy_limit_ms / 1000)));
        link_.done_failed();
        return true;
    }
    evl_timer_set(busy_retry_);
    return true;
}

void cli_commands::login_apply()
{
    // The engine holds the typed password now.
    secret_wipe(typed_pass_);
    typed_pass_.clear();
    busy_waiting_ = false;
    // The settings were this run's first change; the engine would refuse
    // the login as busy within the same second. The gap counts from the
    // answer, which the engine sent after it took the change.
    evl_timer_set(login_gap_);
}

void cli_commands::login_not_used()
{
    secret_wipe(typed_pass_);
    typed_pass_.clear();
    busy_waiting_ = false;
    next_type_ = 0;
    con_.printf(" failed\n");
    con_.reason(cli_builtin_text("IDS_CLI_LOGIN_PASS_NOT_USED"));
    link_.done_failed();
}

void cli_commands::on_timer(evl_timer& timer)
{
    evl_timer_cancel(timer);
    if (&timer == &ask_after_refusal_) {
        if (!ask_login_password())
            link_.done_failed();
        return;
    }
    // A join's step after a busy answer.
    if (!join_name_.empty()) {
        send_join();
        return;
    }
    // The gap after the settings record that the engine took, or a step
    // after a busy answer. A typed password that waits goes first, logged
    // in or not: the engine alone knows whether it is the one it logged in
    // with, and refuses one that is not (login_not_used).
    if (!typed_pass_.empty()) {
        send_login_password();
        return;
    }
    next_type_ = 0;
    // Meanwhile another client's login may have ended logged in, which a
    // login request would not change, or be under way: a login of this
    // user's password typed here, which the engine holds, has its outcome
    // for this one's; one with the engine's own password, which this user
    // did not type, is joined as `cmd_login` joins it. A login that waits
    // to try again is started.
    if (link_.logged_in()) {
        link_.login_done();
        return;
    }
    if (!pass_typed_ && link_.login_under_way() && link_.state().state != cli_state_retry_wait) {
        joined_ = true;
        link_.join_login();
        return;
    }
    send_login();
}

void cli_commands::send_login()
{
    bytes m = request(IPC_login);
    msg_put_u8(m, login_retry_);
    link_.send_request(IPC_login, m);
}

bool cli_commands::cmd_logout(const std::vector<std::string>&)
{
    if (link_.state().state == 2) {
        con_.printf("Already logged out\n");
        return false;
    }
    con_.printf("Logging out ..");
    bytes m = request(IPC_disconnect);
    link_.send_request(IPC_disconnect, m);
    return true;
}

bool cli_commands::cmd_create(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    std::string pass;
    bool ok = get_password(w, 2, true, net_password_max, pass);
    if (ok) {
        con_.printf("Creating %s ..", cli_printable(w[1]).c_str());
        secret_msg m(IPC_create_net);
        msg_put_string(m.b, w[1]);
        m.put_secret(pass);
        link_.send_request(IPC_create_net, m.seal());
    }
    secret_wipe(pass);
    return ok;
}

bool cli_commands::cmd_proxy_pass(const std::vector<std::string>& w)
{
    std::string pass;
    bool ok = get_password(w, 1, true, cfg_secret_max, pass);
    if (ok) {
        con_.printf("Setting password for proxy ..");
        secret_msg m(IPC_set_proxy_pass);
        m.put_secret(pass);
        link_.send_request(IPC_set_proxy_pass, m.seal());
    }
    secret_wipe(pass);
    return ok;
}

bool cli_commands::cmd_remove_proxy_pass(const std::vector<std::string>&)
{
    if (!require_online())
        return false;
    con_.printf("Removing proxy password ..");
    bytes m = request(IPC_set_proxy_pass);
    msg_put_string(m, "");
    link_.send_request(IPC_set_proxy_pass, m);
    return true;
}

bool cli_commands::cmd_set_pass(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    std::string pass;
    bool ok = get_password(w, 2, true, net_password_max, pass);
    if (ok) {
        con_.printf("Setting password for %s ..", cli_printable(w[1]).c_str());
        secret_msg m(IPC_set_net_pass);
        msg_put_string(m.b, w[1]);
        m.put_secret(pass);
        link_.send_request(IPC_fn_modify, m.seal());
    }
    secret_wipe(pass);
    return ok;
}

bool cli_commands::cmd_set_access(const std::vector<std::string>& w)
{
    uint32_t value, mask;
    access_bits(w, value, mask);
    if (!require_online())
        return false;
    con_.printf("Setting access for %s ..", cli_printable(w[1]).c_str());
    bytes m = request(IPC_set_net_bits);
    msg_put_string(m, w[1]);
    msg_put_u32(m, value);
    msg_put_u32(m, mask);
    link_.send_request(IPC_fn_modify, m);
    return true;
}

bool cli_commands::cmd_approve(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    bool approve = w[0] == "approve";
    con_.printf("%s %s in %s ..", approve ? "Approve" : "Reject", cli_printable(w[2]).c_str(),
                cli_printable(w[1]).c_str());
    bytes m = request(IPC_del_jreq);
    msg_put_string(m, w[1]);
    msg_put_string(m, w[2]);
    msg_put_u8(m, approve);
    link_.send_request(IPC_fn_modify, m);
    return true;
}

bool cli_commands::cmd_join(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    do_join_ = w[0] == "do-join";
    if (!get_password(w, 2, false, net_password_max, join_pass_)) {
        secret_wipe(join_pass_);
        return false;
    }
    con_.printf("Joining %s ..", cli_printable(w[1]).c_str());
    join_name_ = w[1];
    send_join();
    return true;
}

void cli_commands::send_join()
{
    secret_msg m(IPC_join_net);
    msg_put_string(m.b, join_name_);
    m.put_secret(join_pass_);
    msg_put_u8(m.b, do_join_);
    link_.send_request(IPC_join_net, m.seal());
    // The password is held for a resend only until the engine has taken
    // the request, not while the servers answer it.
    link_.probe_taken();
}

void cli_commands::join_taken()
{
    secret_wipe(join_pass_);
    join_pass_.clear();
    busy_waiting_ = false;
}

bool cli_commands::cmd_network_op(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    static const struct {
        const char* word;
        const char* text;
        uint8_t op;
    } ops[] = {
        {"delete", "Deleting", 4},
        {"leave", "Leaving", 3},
        {"go-online", "Going online in", 1},
        {"go-offline", "Going offline in", 2},
    };
    for (const auto& o : ops) {
        if (w[0] != o.word)
            continue;
        con_.printf("%s %s ..", o.text, cli_printable(w[1]).c_str());
        bytes m = request(IPC_network_op);
        msg_put_string(m, w[1]);
        msg_put_u8(m, o.op);
        msg_put_u8(m, 0);
        link_.send_request(IPC_network_op, m);
        return true;
    }
    return false;
}

bool cli_commands::cmd_evict(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    con_.printf("Evicting %s from %s ..", cli_printable(w[2]).c_str(), cli_printable(w[1]).c_str());
    bytes m = request(IPC_del_member);
    msg_put_string(m, w[1]);
    msg_put_string(m, w[2]);
    link_.send_request(IPC_fn_modify, m);
    return true;
}

bool cli_commands::cmd_list(const std::vector<std::string>&)
{
    bytes m = request(IPC_get_list);
    link_.send_request(IPC_get_list, m);
    return true;
}

bool cli_commands::cmd_peer(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    bytes m = request(IPC_get_peer);
    msg_put_string(m, w[1]);
    link_.send_request(IPC_get_peer, m);
    return true;
}

bool cli_commands::cmd_network(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    bytes m = request(IPC_get_network);
    msg_put_string(m, w[1]);
    link_.send_request(IPC_get_network, m);
    return true;
}

bool cli_commands::cmd_set_nick(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    con_.printf("Setting nickname ..");
    bytes m = request(IPC_set_nickname);
    msg_put_string(m, w[1]);
    link_.send_request(IPC_set_nickname, m);
    return true;
}

bool cli_commands::cmd_attach(const std::vector<std::string>& w)
{
    if (!require_online())
        return false;
    bool with_nets = w[0] == "attach-net";
    con_.printf("Sending attach request to %s %s networks ..", cli_printable(w[1]).c_str(),
                with_nets ? "with" : "without");
    bytes m = request(IPC_cli_attach);
    msg_put_string(m, w[1]);
    msg_put_u8(m, with_nets);
    link_.send_request(IPC_cli_attach, m);
    return true;
}

bool cli_commands::cmd_cancel(const std::vector<std::string>&)
{
    con_.printf("Canceling attach request ..");
    if (!require_online())
        return false;
    bytes m = request(IPC_cli_attach);
    msg_put_string(m, "");
    msg_put_u8(m, 0);
    link_.send_request(IPC_cli_attach, m);
    return true;
}

bool cli_commands::cmd_check_update(const std::vector<std::string>&)
{
    con_.printf("Checking for updates ..");
    bytes m = request(IPC_update_get_version);
    link_.send_request(IPC_update_get_version, m);
    return true;
}

bool cli_commands::cmd_set_ip_mode(const std::vector<std::string>& w)
{
    const uint32_t mode = (link_.config().core_bits & ~(bits_ipv6_on | bits_ipv4_off)) | *ip_mode_bits(w[1]);
    if (mode == link_.state().bits)
        return fatal("The ip mode is already set\n");
    if ((mode & bits_ipv6_on) && link_.state().ipv6_level < 2)
        return fatal("The ipv6 mode is not supported on this os\n");
    if ((mode & bits_ipv6_on) && link_.state().ipv6_level == 2) {
        con_.printf("The ipv6 module is not loaded into the kernel. To use ipv6 addresses with\n");
        con_.printf("Tarnell, ipv6 module must be loaded first, which enables ipv6 on other\n");
        con_.printf("interfaces, too.\n");
        con_.printf("Do you want to load ipv6 module? (y/n) ");
        std::string line, answer;
        while (con_.read_line(line, answer_max)) {
            answer = line;
            if (line == "y" || line == "n")
                break;
            con_.printf("Please answer with 'y' or 'n' ");
        }
        if (answer != "y")
            return false;
        con_.printf("Loading ipv6 module ..");
        ip_mode_ = mode;
        bytes m = request(IPC_load_ipv6);
        link_.send_request(IPC_load_ipv6, m);
        return true;
    }
    link_.config().core_bits = mode;
    send_config();
    return true;
}

void cli_commands::ip_mode_apply()
{
    link_.config().core_bits = (link_.config().core_bits & ~(bits_ipv6_on | bits_ipv4_off)) | (ip_mode_ & (bits_ipv6_on | bits_ipv4_off));
    send_config();
}

void cli_commands::send_config()
{
    con_.printf("Setting ip mode ..");
    // The settings record carries the account and proxy passwords.
    secret_msg m(IPC_set_config);
    shared_config_write(m.b, link_.config(), &m.blanks);
    link_.send_request(IPC_set_config, m.seal());
}

bool cli_commands::cmd_gw_config(const std::vector<std::string>& w)
{
    std::string error;
    gw_options_parse(w, gw_, error);
    if (!require_online())
        return false;
    next_type_ = IPC_mod_domain;
    bytes m = request(IPC_get_network);
    msg_put_string(m, w[1]);
    link_.send_request(IPC_get_network, m);
    return true;
}

void cli_commands::gw_config_apply(domain_info& dom)
{
    if (dom.name.empty() || !dom.roaming || !dom.gateway) {
        con_.printf("not a gateway\n");
        link_.done_failed();
        return;
    }
    gw_options_apply(gw_, dom.cfg);
    if (uint32_t errors = vpn_domain_cfg_check(dom.cfg)) {
        for (const std::string& text : gw_check_texts(errors))
            con_.printf("gw-config: %s", text.c_str());
        link_.fail_and_close();
        return;
    }
    con_.printf("Setting gateway config ..");
    bytes m = request(IPC_mod_domain);
    msg_put_string(m, dom.name);
    vpn_domain_cfg_write(m, dom.cfg);
    link_.send_request(IPC_mod_domain, m);
}

bool cli_commands::cmd_vpn_alias(const std::vector<std::string>& w)
{
    uint32_t addr;
    alias_address(w[2], addr);
    bytes m = request(IPC_set_vpn_alias);
    msg_put_string(m, w[1]);
    msg_put_u32(m, addr);
    link_.send_request(IPC_set_vpn_alias, m);
    return true;
}
